#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

// One machine-readable line for each figure a benchmark measures, printed beside its own output,
// which bench/run-all collects:
//
//   FIGURE<TAB>name<TAB>ours<TAB>peer<TAB>ratio<TAB>target<TAB>kind
//
// A "ratio" figure sets ours against a peer measured in the same run on the same CPUs, so other
// load moves both alike; an "absolute" one sets ours against a fixed budget (the peer column),
// which other load on the machine moves. The ratio is ours / peer, the target the most it may
// be ("-" where the figure has none).
namespace bench {

enum class FigureKind { ratio, absolute };

inline void printFigure(std::string_view name, double ours, double peer, std::optional<double> target, FigureKind kind)
{
    char targetText[32] = "-";
    if (target)
        std::snprintf(targetText, sizeof targetText, "%g", *target);
    const double ratio = peer != 0 && std::isfinite(peer) ? ours / peer : NAN;
    std::printf("FIGURE\t%.*s\t%.6g\t%.6g\t%.6g\t%s\t%s\n", int(name.size()), name.data(), ours, peer, ratio,
                targetText, kind == FigureKind::ratio ? "ratio" : "absolute");
    std::fflush(stdout);
}

} // namespace bench
