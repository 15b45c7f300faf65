/*
 * Loads a TensorFlow Lite model into a list of steps and runs them on float tensors. load() copies
 * the tensors, checks each operator against what the kernels can do, computes its output shape and
 * compares it with the file's, then has allocate() place the computed tensors in shared buffers.
 * After that a caller fills input(), calls run() and reads output(), all of which work on the same
 * arena. Tensors are addressed by their index in the file throughout, and steps keep the file's
 * order. Since load() refuses what doesn't fit, run() does no checking.
 */
#include "platform/vision/SegmentationGraph.h"

#include "SegmentationModel_generated.h"

#include <QString>

#include <array>
#include <cstring>
#include <optional>

namespace qv::vision {
namespace {

using namespace kernels;

// The operators a step can stand for. dequantize is resolved while loading and leaves no step
// behind.
enum class Kind {
    conv,
    depthwise,
    transposeConv,
    averagePool,
    mean,
    add,
    mul,
    relu,
    hardSwish,
    logistic,
    resize,
    dequantize
};

// The code shared by all custom operators, which are told apart by name; 32 is also the place of
// "CUSTOM" in the table below.
constexpr int kCustom = 32;
constexpr const char *kTransposeConvBias = "Convolution2DTransposeBias";

// The names of the file format's first builtin operators, for the message that refuses one.
constexpr std::array<const char *, 61> kBuiltinNames = {"ADD",
                                                        "AVERAGE_POOL_2D",
                                                        "CONCATENATION",
                                                        "CONV_2D",
                                                        "DEPTHWISE_CONV_2D",
                                                        "DEPTH_TO_SPACE",
                                                        "DEQUANTIZE",
                                                        "EMBEDDING_LOOKUP",
                                                        "FLOOR",
                                                        "FULLY_CONNECTED",
                                                        "HASHTABLE_LOOKUP",
                                                        "L2_NORMALIZATION",
                                                        "L2_POOL_2D",
                                                        "LOCAL_RESPONSE_NORMALIZATION",
                                                        "LOGISTIC",
                                                        "LSH_PROJECTION",
                                                        "LSTM",
                                                        "MAX_POOL_2D",
                                                        "MUL",
                                                        "RELU",
                                                        "RELU_N1_TO_1",
                                                        "RELU6",
                                                        "RESHAPE",
                                                        "RESIZE_BILINEAR",
                                                        "RNN",
                                                        "SOFTMAX",
                                                        "SPACE_TO_DEPTH",
                                                        "SVDF",
                                                        "TANH",
                                                        "CONCAT_EMBEDDINGS",
                                                        "SKIP_GRAM",
                                                        "CALL",
                                                        "CUSTOM",
                                                        "EMBEDDING_LOOKUP_SPARSE",
                                                        "PAD",
                                                        "UNIDIRECTIONAL_SEQUENCE_RNN",
                                                        "GATHER",
                                                        "BATCH_TO_SPACE_ND",
                                                        "SPACE_TO_BATCH_ND",
                                                        "TRANSPOSE",
                                                        "MEAN",
                                                        "SUB",
                                                        "DIV",
                                                        "SQUEEZE",
                                                        "UNIDIRECTIONAL_SEQUENCE_LSTM",
                                                        "STRIDED_SLICE",
                                                        "BIDIRECTIONAL_SEQUENCE_RNN",
                                                        "EXP",
                                                        "TOPK_V2",
                                                        "SPLIT",
                                                        "LOG_SOFTMAX",
                                                        "DELEGATE",
                                                        "BIDIRECTIONAL_SEQUENCE_LSTM",
                                                        "CAST",
                                                        "PRELU",
                                                        "MAXIMUM",
                                                        "ARG_MAX",
                                                        "MINIMUM",
                                                        "LESS",
                                                        "NEG",
                                                        "PADV2"};
// Beyond the end of the table, so its name and kind are handled on their own.
constexpr int kHardSwish = 117;

QString builtinName(int code)
{
    if (code == kHardSwish)
        return QStringLiteral("HARD_SWISH");
    // The operator's code is its index in the table: 23 gives "RESIZE_BILINEAR".
    if (code >= 0 && code < int(kBuiltinNames.size()))
        return QString::fromLatin1(kBuiltinNames[std::size_t(code)]);
    // A code outside the table is still reported, by its number.
    return QStringLiteral("builtin operator %1").arg(code);
}

// Maps a file's code to a kernel. The numbers are positions in kBuiltinNames: 3 is "CONV_2D", 40
// is "MEAN". An operator without a kernel gives none, and load() then refuses the model by name.
std::optional<Kind> builtinKind(int code)
{
    switch (code) {
    case 0:
        return Kind::add;
    case 1:
        return Kind::averagePool;
    case 3:
        return Kind::conv;
    case 4:
        return Kind::depthwise;
    case 6:
        return Kind::dequantize;
    case 14:
        return Kind::logistic;
    case 18:
        return Kind::mul;
    case 19:
        return Kind::relu;
    case 23:
        return Kind::resize;
    case 40:
        return Kind::mean;
    case kHardSwish:
        return Kind::hardSwish;
    default:
        return std::nullopt;
    }
}

Error failure(const QString &message)
{
    // Code 1 marks a model that was read but is refused; PersonSegmenter::create() uses 2 for a
    // file it cannot read.
    return Error {QStringLiteral("PersonSegmenter"), 1, message};
}

// An activation the kernels don't take gives none, and the callers refuse the operator instead of
// running it without its activation.
std::optional<Activation> activation(tflite::ActivationFunctionType type)
{
    switch (type) {
    case tflite::ActivationFunctionType_NONE:
        return Activation::none;
    case tflite::ActivationFunctionType_RELU:
        return Activation::relu;
    case tflite::ActivationFunctionType_RELU6:
        return Activation::relu6;
    default:
        return std::nullopt;
    }
}

Padding padding(tflite::Padding p)
{
    return p == tflite::Padding_VALID ? Padding::valid : Padding::same;
}

} // namespace

// One tensor of the file, either constant, with its data copied in, or computed, with data
// pointing into the arena. A constant fills just one of values, halves and ints, according to its
// type, except that expanding fp16 weights fills the values of the output tensor. The values must
// not be resized once allocate() has taken their address.
struct SegmentationGraph::Tensor {
    std::vector<int> dims;
    tflite::TensorType type = tflite::TensorType_FLOAT32;
    bool constant = false;
    std::vector<float> values; // a constant's
    float *data = nullptr;     // the values, or the computed tensor's place in the arena
    std::vector<std::uint16_t> halves;
    std::vector<std::int32_t> ints;

    // [1][h][w][c]; rank 1 counts as channels only.
    std::optional<Shape> shape() const
    {
        // [1][144][256][3] gives 144 x 256 x 3, and [16] gives 1 x 1 x 16, so a plain vector
        // broadcasts over channels. A batch above 1 or another rank has no shape here.
        if (dims.size() == 4 && dims[0] == 1)
            return Shape {dims[1], dims[2], dims[3]};
        if (dims.size() == 1)
            return Shape {1, 1, dims[0]};
        return std::nullopt;
    }
    std::size_t count() const
    {
        // Without dimensions the product stays 1: a scalar holds one element.
        std::size_t n = 1;
        for (const int d : dims)
            n *= std::size_t(d);
        return n;
    }
};

// One operator ready to run: tensor indices and the options its kernel needs, already checked.
// Fields that a kind doesn't use keep their defaults.
struct SegmentationGraph::Step {
    Kind kind = Kind::relu;
    std::vector<int> inputs;
    int output = -1;
    Window window;
    int kh = 1;
    int kw = 1;
    int multiplier = 1;
    bool alignCorners = false;
    bool halfPixelCenters = false;
    std::vector<float> filter; // [kh][kw][in][out] for the convolutions
};

// Constructor and destructor are defined after Tensor and Step because the containers holding them
// need the complete types.
SegmentationGraph::SegmentationGraph() = default;
SegmentationGraph::~SegmentationGraph() = default;

// Works in passes: tensors, then operators, then the graph's input and output, then the order of
// reads and writes. A later pass relies on the earlier ones, and a failure in any of them returns
// an error and drops the half-built graph.
Result<std::unique_ptr<SegmentationGraph>> SegmentationGraph::load(const QByteArray &file)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(file.constData());
    flatbuffers::Verifier verifier(bytes, std::size_t(file.size()));
    // The size is tested first because the identifier lies in bytes 4 to 7. The verifier then
    // checks the file's offsets, which the table accesses below rely on.
    if (file.size() < 8 || !tflite::ModelBufferHasIdentifier(bytes) || !tflite::VerifyModelBuffer(verifier))
        return failure(QStringLiteral("not a model file"));
    const tflite::Model *model = tflite::GetModel(bytes);
    if (!model->subgraphs() || model->subgraphs()->size() != 1)
        return failure(QStringLiteral("the model must have exactly one subgraph"));
    const tflite::SubGraph *graph = model->subgraphs()->Get(0);
    if (!graph->tensors() || !graph->operators() || !graph->inputs() || !graph->outputs())
        return failure(QStringLiteral("the subgraph lacks tensors, operators, inputs or outputs"));

    std::unique_ptr<SegmentationGraph> result(new SegmentationGraph);
    auto &tensors = result->tensors_;
    const auto *buffers = model->buffers();
    // Tensors are stored in file order, refused ones ending the load, so the indices that
    // operators name work unchanged on tensors_.
    for (const tflite::Tensor *t : *graph->tensors()) {
        Tensor tensor;
        tensor.type = t->type();
        if (t->shape())
            for (const int d : *t->shape()) {
                // A zero or negative size is refused before count() casts it to an unsigned
                // number.
                if (d <= 0 || d > 65536)
                    return failure(QStringLiteral("tensor %1 has a dimension out of range").arg(tensors.size()));
                tensor.dims.push_back(d);
            }
        // A missing list, entry or out-of-range index counts as no data, which makes the tensor a
        // computed one.
        const tflite::Buffer *buffer = buffers && t->buffer() < buffers->size() ? buffers->Get(t->buffer()) : nullptr;
        if (buffer && buffer->data() && buffer->data()->size() > 0) {
            const auto *data = buffer->data()->data();
            const std::size_t size = buffer->data()->size();
            const std::size_t n = tensor.count();
            // The data must match the shape exactly: 16 floats take 64 bytes, 16 halves 32.
            const auto fits = [&](std::size_t element) { return size == n * element; };
            tensor.constant = true;
            if (tensor.type == tflite::TensorType_FLOAT32 && fits(4)) {
                tensor.values.resize(n);
                // Copied, so the graph doesn't depend on the file's bytes after loading, nor on
                // their alignment.
                std::memcpy(tensor.values.data(), data, size);
            } else if (tensor.type == tflite::TensorType_FLOAT16 && fits(2)) {
                tensor.halves.resize(n);
                std::memcpy(tensor.halves.data(), data, size);
            } else if (tensor.type == tflite::TensorType_INT32 && fits(4)) {
                tensor.ints.resize(n);
                std::memcpy(tensor.ints.data(), data, size);
            } else {
                return failure(QStringLiteral("tensor %1 has data of an unsupported type or size").arg(tensors.size()));
            }
        } else if (tensor.type != tflite::TensorType_FLOAT32) {
            // The kernels write floats, so a tensor without data has to be of that type.
            return failure(QStringLiteral("tensor %1 is computed in a type other than float").arg(tensors.size()));
        }
        tensors.push_back(std::move(tensor));
    }
    const int tensorCount = int(tensors.size());
    // Also refuses -1, which the file format uses for an optional input that is left out.
    const auto valid = [&](int index) { return index >= 0 && index < tensorCount; };

    const auto *codes = model->operator_codes();
    for (const tflite::Operator *op : *graph->operators()) {
        if (!codes || op->opcode_index() >= codes->size())
            return failure(QStringLiteral("an operator names a missing operator code"));
        const tflite::OperatorCode *code = codes->Get(op->opcode_index());
        // A file may give the code in the narrow field alone or in both; the larger one holds: 117
        // and 0 give 117.
        const int builtin = std::max<int>(code->deprecated_builtin_code(), code->builtin_code());
        std::optional<Kind> kind;
        if (builtin == kCustom) {
            const QString custom = code->custom_code() ? QString::fromStdString(code->custom_code()->str()) : QString();
            // A custom operator is known by its name alone, and this is the one with a kernel.
            if (custom != QLatin1String(kTransposeConvBias))
                return failure(QStringLiteral("unsupported operator %1")
                                   .arg(custom.isEmpty() ? QStringLiteral("CUSTOM") : custom));
            kind = Kind::transposeConv;
        } else {
            kind = builtinKind(builtin);
        }
        if (!kind)
            return failure(QStringLiteral("unsupported operator %1").arg(builtinName(builtin)));
        const QString name = builtin == kCustom ? QString::fromLatin1(kTransposeConvBias) : builtinName(builtin);
        // Puts the operator's name in front, so the message says which kind of operator was
        // refused.
        const auto refuse = [&](const QString &why) { return failure(name + QStringLiteral(": ") + why); };

        Step step;
        step.kind = *kind;
        if (op->inputs())
            for (const int i : *op->inputs())
                step.inputs.push_back(i);
        if (!op->outputs() || op->outputs()->size() != 1 || !valid(op->outputs()->Get(0)))
            return refuse(QStringLiteral("needs exactly one output"));
        step.output = op->outputs()->Get(0);
        // The convolutions take an input, a filter and a bias; mean and resize take their axes or
        // size as a second tensor.
        const std::size_t wanted = [&]() -> std::size_t {
            switch (*kind) {
            case Kind::conv:
            case Kind::depthwise:
            case Kind::transposeConv:
                return 3;
            case Kind::add:
            case Kind::mul:
            case Kind::mean:
            case Kind::resize:
                return 2;
            default:
                return 1;
            }
        }();
        // The exact count is what makes inputs[1] and inputs[2] valid to index in the cases below,
        // and the next loop makes their tensors valid too.
        if (step.inputs.size() != wanted)
            return refuse(QStringLiteral("takes %1 inputs").arg(wanted));
        for (const int i : step.inputs)
            if (!valid(i))
                return refuse(QStringLiteral("names a missing tensor"));
        // The references out and first stay good for the whole pass because no tensor is added any
        // more.
        Tensor &out = tensors[std::size_t(step.output)];
        // This also stops a second write to weights that an earlier dequantize has expanded, since
        // those are marked constant by then.
        if (out.constant)
            return refuse(QStringLiteral("writes a constant tensor"));
        const Tensor &first = tensors[std::size_t(step.inputs[0])];
        const std::optional<Shape> in = first.shape();
        // dequantize is exempt: its input is fp16 and may be a filter whose first dimension isn't
        // 1. Its own case checks it.
        if (*kind != Kind::dequantize && (!in || first.type != tflite::TensorType_FLOAT32))
            return refuse(QStringLiteral("its input is not a [1][h][w][c] float tensor"));
        std::optional<Shape> shape;

        // Gives null unless the tensor is a float constant of that rank. Filters stored as fp16
        // pass too, provided their dequantize operator comes earlier in the file and has already
        // filled in the values.
        const auto constantFloats = [&](int index, std::size_t rank) -> const Tensor * {
            const Tensor &t = tensors[std::size_t(index)];
            return t.constant && t.type == tflite::TensorType_FLOAT32 && t.dims.size() == rank && !t.values.empty()
                       ? &t
                       : nullptr;
        };
        // One bias value for each output channel. It reads inputs[2], so it is for the three-input
        // kinds only.
        const auto bias = [&](int channels) {
            const Tensor *b = constantFloats(step.inputs[2], 1);
            return b && b->dims[0] == channels;
        };
        // [o][kh][kw][i] to [kh][kw][i][o].
        const auto turnFilter = [&](const Tensor &f) {
            // Puts the output channels innermost, so that the weights one input value has for all
            // outputs lie side by side. With o 16, a 3 x 3 kernel and i 8, the weight a 2, y 1, x
            // 0, b 5 moves from ((2 * 3 + 1) * 3 + 0) * 8 + 5 = 173 to ((1 * 3 + 0) * 8 + 5) * 16
            // + 2 = 466.
            const int o = f.dims[0], kh = f.dims[1], kw = f.dims[2], i = f.dims[3];
            step.kh = kh;
            step.kw = kw;
            step.filter.resize(f.values.size());
            for (int a = 0; a < o; ++a)
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x)
                        for (int b = 0; b < i; ++b)
                            step.filter[((std::size_t(y) * kw + x) * i + b) * o + a] =
                                f.values[((std::size_t(a) * kh + y) * kw + x) * i + b];
        };

        switch (*kind) {
        case Kind::conv: {
            const auto *options = op->builtin_options_as_Conv2DOptions();
            const Tensor *filter = constantFloats(step.inputs[1], 4);
            // The filter is [out][kh][kw][in] here: its last dimension has to be the input's
            // channels and its first the number of biases.
            if (!options || !filter || filter->dims[3] != in->c || !bias(filter->dims[0]))
                return refuse(QStringLiteral("needs its options, a constant filter and a bias that fit its input"));
            const auto act = activation(options->fused_activation_function());
            // Strides and dilations below 1 are refused before the window arithmetic uses them.
            if (!act || options->stride_h() < 1 || options->stride_w() < 1 || options->dilation_h_factor() < 1 ||
                options->dilation_w_factor() < 1)
                return refuse(QStringLiteral("unsupported options"));
            // The fields are positional: padding, strides, dilations, activation, with height
            // before width in each pair.
            step.window = {padding(options->padding()),  options->stride_h(),          options->stride_w(),
                           options->dilation_h_factor(), options->dilation_w_factor(), *act};
            turnFilter(*filter);
            // The height and width follow from the window and the channels from the filter; the
            // check after the switch compares them with the file.
            shape =
                Shape {windowAxis(in->h, step.kh, step.window.strideH, step.window.dilationH, step.window.padding).out,
                       windowAxis(in->w, step.kw, step.window.strideW, step.window.dilationW, step.window.padding).out,
                       filter->dims[0]};
            break;
        }
        case Kind::depthwise: {
            const auto *options = op->builtin_options_as_DepthwiseConv2DOptions();
            const Tensor *filter = constantFloats(step.inputs[1], 4);
            if (!options || !filter || filter->dims[0] != 1)
                return refuse(QStringLiteral("needs its options and a constant [1][kh][kw][c] filter"));
            const int channels = filter->dims[3];
            // A multiplier of 0 or less counts as 1. With 16 input channels and a multiplier of 2
            // the filter needs 32 channels.
            const int multiplier = std::max(1, options->depth_multiplier());
            const auto act = activation(options->fused_activation_function());
            if (!act || channels != in->c * multiplier || !bias(channels) || options->stride_h() < 1 ||
                options->stride_w() < 1 || options->dilation_h_factor() < 1 || options->dilation_w_factor() < 1)
                return refuse(QStringLiteral("unsupported options or a filter that does not fit its input"));
            step.window = {padding(options->padding()),  options->stride_h(),          options->stride_w(),
                           options->dilation_h_factor(), options->dilation_w_factor(), *act};
            step.kh = filter->dims[1];
            step.kw = filter->dims[2];
            step.multiplier = multiplier;
            // No turning needed: with a first dimension of 1 the file's order is already
            // [kh][kw][channel].
            step.filter = filter->values;
            shape =
                Shape {windowAxis(in->h, step.kh, step.window.strideH, step.window.dilationH, step.window.padding).out,
                       windowAxis(in->w, step.kw, step.window.strideW, step.window.dilationW, step.window.padding).out,
                       channels};
            break;
        }
        case Kind::transposeConv: {
            // Its options are a plain struct, not a table: the padding (1 same, 2 valid) and the
            // strides along width and height, each a 32-bit integer.
            const auto *raw = op->custom_options();
            const Tensor *filter = constantFloats(step.inputs[1], 4);
            // Three 32-bit integers make 12 bytes; the size has to be right before the copy below
            // reads them.
            if (!raw || raw->size() != 12 || !filter || filter->dims[3] != in->c || !bias(filter->dims[0]))
                return refuse(
                    QStringLiteral("needs its 12-byte options, a constant filter and a bias that fit its input"));
            std::int32_t fields[3];
            // Copied out, because the option bytes need not be aligned for 32-bit reads.
            std::memcpy(fields, raw->data(), sizeof fields);
            if ((fields[0] != 1 && fields[0] != 2) || fields[1] < 1 || fields[2] < 1)
                return refuse(QStringLiteral("unsupported options"));
            step.window.padding = fields[0] == 2 ? Padding::valid : Padding::same;
            // Width comes before height here, the reverse of the order in Window.
            step.window.strideW = fields[1];
            step.window.strideH = fields[2];
            turnFilter(*filter);
            // A transposed convolution enlarges, so its size comes from transposedAxis() and not
            // from windowAxis().
            shape =
                Shape {transposedAxis(in->h, step.kh, step.window.strideH, step.window.padding).out,
                       transposedAxis(in->w, step.kw, step.window.strideW, step.window.padding).out, filter->dims[0]};
            break;
        }
        case Kind::averagePool: {
            const auto *options = op->builtin_options_as_Pool2DOptions();
            // Null options give no activation, and the check below refuses both.
            const auto act = options ? activation(options->fused_activation_function()) : std::nullopt;
            if (!options || !act || options->stride_h() < 1 || options->stride_w() < 1 ||
                options->filter_height() < 1 || options->filter_width() < 1)
                return refuse(QStringLiteral("unsupported options"));
            // Pooling has no dilation, hence the two ones, and leaves the number of channels as it
            // is.
            step.window = {padding(options->padding()), options->stride_h(), options->stride_w(), 1, 1, *act};
            step.kh = options->filter_height();
            step.kw = options->filter_width();
            shape = Shape {windowAxis(in->h, step.kh, step.window.strideH, 1, step.window.padding).out,
                           windowAxis(in->w, step.kw, step.window.strideW, 1, step.window.padding).out, in->c};
            break;
        }
        case Kind::mean: {
            const auto *options = op->builtin_options_as_ReducerOptions();
            const Tensor &axes = tensors[std::size_t(step.inputs[1])];
            // Sorted so that the axes 2, 1 pass as well as 1, 2. The list is empty unless the
            // tensor is an integer constant, so computed axes are refused.
            std::vector<std::int32_t> sorted = axes.ints;
            std::sort(sorted.begin(), sorted.end());
            if (!options || !options->keep_dims() || sorted != std::vector<std::int32_t> {1, 2})
                return refuse(
                    QStringLiteral("only the mean over height and width that keeps its dimensions is supported"));
            // Keeping the dimensions gives [1][1][1][c], which can be broadcast over a picture by
            // a later add or mul.
            shape = Shape {1, 1, in->c};
            break;
        }
        case Kind::add:
        case Kind::mul: {
            // Absent options mean no fused activation.
            auto type = tflite::ActivationFunctionType_NONE;
            // Each accessor gives null when the operator carries options of another type.
            if (const auto *options = op->builtin_options_as_AddOptions(); options && *kind == Kind::add)
                type = options->fused_activation_function();
            if (const auto *options = op->builtin_options_as_MulOptions(); options && *kind == Kind::mul)
                type = options->fused_activation_function();
            const auto act = activation(type);
            // The second operand may be a constant or a computed tensor; only its type and shape
            // matter.
            const Tensor &second = tensors[std::size_t(step.inputs[1])];
            const std::optional<Shape> other = second.shape();
            if (!act || !other || second.type != tflite::TensorType_FLOAT32)
                return refuse(QStringLiteral("unsupported options or operands"));
            // Equal sizes, or a 1 on either side, combine: 144 and 1 give 144, 1 and 16 give 16.
            // Sizes 144 and 72 give -1, which is refused below.
            const auto axis = [](int a, int b) { return a == b || b == 1 ? a : a == 1 ? b : -1; };
            shape = Shape {axis(in->h, other->h), axis(in->w, other->w), axis(in->c, other->c)};
            if (shape->h < 0 || shape->w < 0 || shape->c < 0)
                return refuse(QStringLiteral("operands that do not broadcast"));
            step.window.activation = *act;
            break;
        }
        case Kind::resize: {
            const auto *options = op->builtin_options_as_ResizeBilinearOptions();
            const Tensor &size = tensors[std::size_t(step.inputs[1])];
            // The two integers are height and width. A size that is computed at run time has no
            // ints and fails the first size test.
            if (!options || size.ints.size() != 2 || size.ints[0] < 1 || size.ints[1] < 1 || size.ints[0] > 65536 ||
                size.ints[1] > 65536)
                return refuse(QStringLiteral("needs its options and a constant size"));
            // The two flags decide how output pixels map to input positions, so they are passed on
            // to the kernel unchanged.
            step.alignCorners = options->align_corners();
            step.halfPixelCenters = options->half_pixel_centers();
            shape = Shape {size.ints[0], size.ints[1], in->c};
            break;
        }
        case Kind::dequantize: {
            // A computed fp16 tensor is refused, since expansion happens while loading.
            if (!first.constant || first.type != tflite::TensorType_FLOAT16 || out.type != tflite::TensorType_FLOAT32)
                return refuse(QStringLiteral("only constant fp16 weights are supported"));
            // Weights are expanded once, here, and the step itself drops out.
            if (out.dims != first.dims)
                return refuse(QStringLiteral("its output shape differs from its input's"));
            out.values.resize(first.halves.size());
            dequantizeFloat16(first.halves, out.values);
            // From here on later operators see an ordinary float constant, which is how
            // constantFloats() accepts fp16 filters.
            out.constant = true;
            // Skips the shape check and the step list below; the dimensions were compared above.
            continue;
        }
        case Kind::relu:
        case Kind::hardSwish:
        case Kind::logistic:
            // These work value by value, so the output has the input's shape.
            shape = in;
            break;
        }
        // allocate() sizes buffers by the file's shapes while kernels work by the computed ones,
        // so the two must agree or a kernel could write outside its buffer. The rank is tested
        // apart because shape() also accepts rank 1.
        if (!out.shape() || *out.shape() != *shape || out.dims.size() != 4)
            return refuse(QStringLiteral("its output shape %1x%2x%3 differs from the file's")
                              .arg(shape->h)
                              .arg(shape->w)
                              .arg(shape->c));
        result->steps_.push_back(std::move(step));
    }

    if (graph->inputs()->size() != 1 || graph->outputs()->size() != 1 || !valid(graph->inputs()->Get(0)) ||
        !valid(graph->outputs()->Get(0)))
        return failure(QStringLiteral("the model must have one input and one output"));
    result->input_ = graph->inputs()->Get(0);
    result->output_ = graph->outputs()->Get(0);
    const Tensor &input = tensors[std::size_t(result->input_)];
    const Tensor &output = tensors[std::size_t(result->output_)];
    // The picture goes in with three channels and the mask comes out with one. inputShape() and
    // outputShape() rely on both shapes existing.
    if (input.constant || input.dims.size() != 4 || !input.shape() || input.shape()->c != 3 || !output.shape() ||
        output.dims.size() != 4 || output.shape()->c != 1)
        return failure(QStringLiteral("the model must take [1][h][w][3] and give [1][h][w][1]"));
    // Every tensor that is computed gets its buffer now; a step reading one that nothing wrote is
    // caught by requiring each input to be the graph's input, a constant or an earlier output.
    std::vector<bool> written(tensors.size());
    // The caller fills the input before run(), so it counts as written before the first step.
    written[std::size_t(result->input_)] = true;
    for (const Step &step : result->steps_) {
        for (const int i : step.inputs)
            if (!tensors[std::size_t(i)].constant && !written[std::size_t(i)])
                return failure(QStringLiteral("an operator reads tensor %1 before it is computed").arg(i));
        // Marked after the inputs were checked, so a step that reads its own output without an
        // earlier writer is refused.
        written[std::size_t(step.output)] = true;
    }
    // An output that is a constant or that no step writes fails here.
    if (!written[std::size_t(result->output_)])
        return failure(QStringLiteral("nothing computes the model's output"));
    // Comes last because it needs the final step list and valid tensor indices.
    result->allocate();
    return result;
}

void SegmentationGraph::allocate()
{
    // Computed tensors share buffers once nothing reads them any more: a step's output takes the
    // smallest free buffer that fits (its inputs are still held then), and the buffers a step was
    // the last to read are freed after it. The graph's input and output keep theirs.
    std::vector<int> lastRead(tensors_.size(), -1);
    // Steps are visited in order, so a later read overwrites an earlier one. A tensor that stays
    // at -1 is never read.
    for (int i = 0; i < int(steps_.size()); ++i)
        for (const int t : steps_[std::size_t(i)].inputs)
            lastRead[std::size_t(t)] = i;
    // Buffer b holds sizes[b] floats, bufferOf maps a tensor to its buffer or -1, and free lists
    // the buffers that can be taken again.
    std::vector<std::size_t> sizes;
    std::vector<int> bufferOf(tensors_.size(), -1);
    std::vector<int> free;
    const auto take = [&](int tensor) {
        const std::size_t need = tensors_[std::size_t(tensor)].count();
        auto best = free.end();
        // With free buffers of 100, 400 and 250 floats a need of 200 takes the 250. If none is
        // large enough a new one is added, and existing buffers aren't enlarged.
        for (auto it = free.begin(); it != free.end(); ++it)
            if (sizes[std::size_t(*it)] >= need &&
                (best == free.end() || sizes[std::size_t(*it)] < sizes[std::size_t(*best)]))
                best = it;
        if (best == free.end()) {
            sizes.push_back(need);
            bufferOf[std::size_t(tensor)] = int(sizes.size()) - 1;
        } else {
            bufferOf[std::size_t(tensor)] = *best;
            free.erase(best);
        }
    };
    // The input must still be there for steps that read it late, and the output for the caller
    // after run().
    const auto keeps = [&](int tensor) { return tensor == input_ || tensor == output_; };
    // No step has to produce the input, so it gets its buffer before the loop.
    take(input_);
    // For a chain input, A, B, C, output: A and B get two buffers, A's is freed after the step
    // that makes B, and C takes it over if it is large enough.
    for (int i = 0; i < int(steps_.size()); ++i) {
        const Step &step = steps_[std::size_t(i)];
        // Taken before this step's inputs are freed, so a kernel doesn't write over a buffer it is
        // still reading.
        take(step.output);
        // The search in the free list covers a step that names one tensor twice, such as a product
        // of a tensor with itself; freeing its buffer twice would give it to two tensors at once.
        for (const int t : step.inputs)
            if (!tensors_[std::size_t(t)].constant && !keeps(t) && lastRead[std::size_t(t)] == i &&
                std::ranges::find(free, bufferOf[std::size_t(t)]) == free.end())
                free.push_back(bufferOf[std::size_t(t)]);
        // An output that nobody reads has no last reader to free it, so its buffer is given back
        // right after the step.
        if (lastRead[std::size_t(step.output)] < 0 && !keeps(step.output))
            free.push_back(bufferOf[std::size_t(step.output)]);
    }
    // The arena gets its final size before any address is taken; resizing it or one of its buffers
    // later would leave the tensors' pointers dangling.
    arena_.resize(sizes.size());
    for (std::size_t b = 0; b < sizes.size(); ++b)
        arena_[b].assign(sizes[b], 0.0f);
    // Constants point at their own values, computed tensors at their buffer. One that is neither,
    // such as a tensor no step writes, gets null.
    for (std::size_t t = 0; t < tensors_.size(); ++t)
        tensors_[t].data = tensors_[t].constant ? tensors_[t].values.data()
                           : bufferOf[t] >= 0   ? arena_[std::size_t(bufferOf[t])].data()
                                                : nullptr;
}

Shape SegmentationGraph::inputShape() const
{
    // load() has checked that the input has a shape, so the optional can be read directly.
    return *tensors_[std::size_t(input_)].shape();
}

Shape SegmentationGraph::outputShape() const
{
    return *tensors_[std::size_t(output_)].shape();
}

std::span<float> SegmentationGraph::input()
{
    // The span points into the arena: fill it before each run(). Its buffer isn't shared with
    // other tensors, and the address stays the same for the life of the graph.
    const Tensor &t = tensors_[std::size_t(input_)];
    return {t.data, t.count()};
}

std::span<const float> SegmentationGraph::output() const
{
    // Holds the result of the latest run(), and the next one overwrites it. A caller that needs
    // the mask longer copies it.
    const Tensor &t = tensors_[std::size_t(output_)];
    return {t.data, t.count()};
}

// Runs the steps in file order, which load() has proved to compute each tensor before it is read.
// Intermediate results live in the graph's own buffers, so two runs of one graph must not overlap.
void SegmentationGraph::run()
{
    // Pairs a tensor's shape with its data for the kernels; it works for constants and computed
    // tensors alike.
    const auto in = [&](int index) {
        const Tensor &t = tensors_[std::size_t(index)];
        return In {*t.shape(), t.data};
    };
    for (const Step &step : steps_) {
        Tensor &t = tensors_[std::size_t(step.output)];
        const Out out {*t.shape(), t.data};
        const In first = in(step.inputs[0]);
        switch (step.kind) {
        case Kind::conv:
            // The filter comes from the step, where its order was changed, and the bias straight
            // from its constant tensor.
            conv2d(first, step.filter.data(), step.kh, step.kw, tensors_[std::size_t(step.inputs[2])].data, step.window,
                   out);
            break;
        case Kind::depthwise:
            // The multiplier says how many output channels each input channel yields.
            depthwiseConv2d(first, step.filter.data(), step.kh, step.kw, step.multiplier,
                            tensors_[std::size_t(step.inputs[2])].data, step.window, out);
            break;
        case Kind::transposeConv:
            // Takes padding and strides only: this operator's options hold no dilation or
            // activation.
            transposeConv2dBias(first, step.filter.data(), step.kh, step.kw, tensors_[std::size_t(step.inputs[2])].data,
                                step.window.padding, step.window.strideH, step.window.strideW, out);
            break;
        case Kind::averagePool:
            averagePool2d(first, step.kh, step.kw, step.window, out);
            break;
        case Kind::mean:
            // The axes aren't passed, as load() accepts height and width alone.
            meanSpatial(first, out);
            break;
        case Kind::add:
            // Either operand may be the one that is broadcast; the output has the combined shape.
            add(first, in(step.inputs[1]), step.window.activation, out);
            break;
        case Kind::mul:
            mul(first, in(step.inputs[1]), step.window.activation, out);
            break;
        case Kind::relu:
            relu(first, out);
            break;
        case Kind::hardSwish:
            hardSwish(first, out);
            break;
        case Kind::logistic:
            logistic(first, out);
            break;
        case Kind::resize:
            // The target size isn't passed as an option, since it is the shape of out.
            resizeBilinear(first, step.alignCorners, step.halfPixelCenters, out);
            break;
        case Kind::dequantize:
            break; // folded at load
        }
    }
}

} // namespace qv::vision
