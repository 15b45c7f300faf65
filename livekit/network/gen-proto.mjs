#!/usr/bin/env node
// Writes .proto files for the LiveKit signalling messages from the protobuf-es descriptors that the
// pinned @livekit/protocol package ships, so protoc can generate the C++ messages at build time.
//
//   node gen-proto.mjs <@livekit/protocol package dir> <output dir> <proto package> <module>...
//
// <module> is a file of the package without suffix (livekit_rtc, livekit_models); the files they
// import are written too. Field numbers, names, types and enum values are taken as they are; only
// services are left out, since the client speaks the messages over its own socket. The messages go
// into <proto package> (livekit.proto gives the C++ namespace livekit::proto), so they cannot clash
// with the room client's own types: package names never reach the wire.
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, outputDir, protoPackage, ...roots] = process.argv.slice(2);
if (!packageDir || !outputDir || !protoPackage || roots.length === 0) {
  process.stderr.write('usage: gen-proto.mjs <package dir> <output dir> <proto package> <module>...\n');
  process.exit(2);
}

const SCALARS = {
  1: 'double', 2: 'float', 3: 'int64', 4: 'uint64', 5: 'int32', 6: 'fixed64', 7: 'fixed32',
  8: 'bool', 9: 'string', 12: 'bytes', 13: 'uint32', 15: 'sfixed32', 16: 'sfixed64',
  17: 'sint32', 18: 'sint64',
};
const WELL_KNOWN = { 'google.protobuf.Timestamp': 'google/protobuf/timestamp.proto' };

const genDir = join(packageDir, 'src', 'gen');
const moduleSource = (name) => readFileSync(join(genDir, `${name}_pb.js`), 'utf8');
const localImports = (name) => [...moduleSource(name).matchAll(/from "\.\/([\w/]+)_pb\.js"/g)].map((m) => m[1]);

// The modules to write: the roots and everything they import, in a stable order.
const modules = [];
const visit = (name) => {
  if (modules.includes(name)) return;
  modules.push(name);
  localImports(name).forEach(visit);
};
roots.forEach(visit);

function enumTypeOf(value) {
  if (value === null || typeof value !== 'object') return null;
  const symbol = Object.getOwnPropertySymbols(value).find((s) => s.description === '@bufbuild/protobuf/enum-type');
  return symbol ? value[symbol] : null;
}

// typeName -> { file, kind: 'message' | 'enum', type }
const types = new Map();
for (const name of modules) {
  const exports = await import(pathToFileURL(join(genDir, `${name}_pb.js`)).href);
  for (const value of Object.values(exports)) {
    if (typeof value === 'function' && typeof value.typeName === 'string' && value.fields) {
      types.set(value.typeName, { file: name, kind: 'message', type: value });
    } else {
      const enumType = enumTypeOf(value);
      if (enumType) types.set(enumType.typeName, { file: name, kind: 'enum', type: enumType });
    }
  }
}

const packageOf = (typeName) => typeName.slice(0, typeName.indexOf('.'));
function fileFor(typeName) {
  if (types.has(typeName)) return `${types.get(typeName).file}.proto`;
  if (WELL_KNOWN[typeName]) return WELL_KNOWN[typeName];
  throw new Error(`type ${typeName} is defined in no module being written`);
}

// A type of the written modules under its new package; well-known types keep theirs.
function qualified(typeName) {
  return types.has(typeName) ? `${protoPackage}${typeName.slice(typeName.indexOf('.'))}` : typeName;
}

function fieldType(kind, T, imports) {
  if (kind === 'scalar') return SCALARS[T];
  imports.add(fileFor(T.typeName));
  return `.${qualified(T.typeName)}`;
}

function fieldLine(field, imports, indent) {
  let type;
  if (field.kind === 'map') {
    type = `map<${SCALARS[field.K]}, ${fieldType(field.V.kind, field.V.T, imports)}>`;
  } else {
    type = fieldType(field.kind, field.T, imports);
    if (field.repeated) type = `repeated ${type}`;
    else if (field.opt) type = `optional ${type}`;
  }
  const packed = field.repeated && field.kind !== 'message' && field.packed === false ? ' [packed = false]' : '';
  return `${indent}${type} ${field.name} = ${field.no}${packed};`;
}

function enumBlock(enumType, simpleName, indent) {
  const lines = [`${indent}enum ${simpleName} {`];
  // Aliases (two names, one number) need allow_alias.
  const numbers = enumType.values.map((v) => v.no);
  if (new Set(numbers).size !== numbers.length) lines.push(`${indent}  option allow_alias = true;`);
  for (const value of enumType.values) lines.push(`${indent}  ${value.name} = ${value.no};`);
  lines.push(`${indent}}`);
  return lines;
}

// Nested declarations hang under their parent by type name (livekit.VideoLayer.Mode).
function children(parentName) {
  return [...types.entries()].filter(([typeName]) => {
    const cut = typeName.lastIndexOf('.');
    return typeName.slice(0, cut) === parentName;
  });
}

function declaration(typeName, entry, imports, indent) {
  const simpleName = typeName.slice(typeName.lastIndexOf('.') + 1);
  if (entry.kind === 'enum') return enumBlock(entry.type, simpleName, indent);
  const lines = [`${indent}message ${simpleName} {`];
  for (const [childName, child] of children(typeName)) lines.push(...declaration(childName, child, imports, `${indent}  `));
  const fields = entry.type.fields.list();
  const oneofs = new Map();
  for (const field of fields) {
    if (field.oneof) {
      if (!oneofs.has(field.oneof.name)) oneofs.set(field.oneof.name, []);
      oneofs.get(field.oneof.name).push(field);
    } else {
      lines.push(fieldLine(field, imports, `${indent}  `));
    }
  }
  for (const [name, members] of oneofs) {
    lines.push(`${indent}  oneof ${name} {`);
    for (const field of members) lines.push(fieldLine(field, imports, `${indent}    `));
    lines.push(`${indent}  }`);
  }
  lines.push(`${indent}}`);
  return lines;
}

mkdirSync(outputDir, { recursive: true });
for (const name of modules) {
  const imports = new Set();
  const body = [];
  const topLevel = [...types.entries()].filter(([typeName, entry]) =>
    entry.file === name && typeName.split('.').length === 2);
  const packages = new Set(topLevel.map(([typeName]) => packageOf(typeName)));
  if (packages.size !== 1) throw new Error(`${name} declares types in ${packages.size} packages`);
  for (const [typeName, entry] of topLevel) body.push(...declaration(typeName, entry, imports, ''), '');
  imports.delete(`${name}.proto`);
  const text = [
    `// Generated by gen-proto.mjs from @livekit/protocol's ${name}_pb.js; do not edit.`,
    'syntax = "proto3";',
    `package ${protoPackage};`,
    ...[...imports].sort().map((file) => `import "${file}";`),
    '',
    ...body,
  ].join('\n');
  const path = join(outputDir, `${name}.proto`);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}
