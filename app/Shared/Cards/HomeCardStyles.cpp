/*
 * Maps a chip or action style to its shared set of colours. Each look is a function-local static,
 * built from the token colours on the first call and returned by reference, so callers share one
 * object that lasts as long as the program's statics.
 */
#include "app/Shared/Cards/HomeCardStyles.h"

#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/Style/InClassStyles.h"

const HomeChipLook &homeChipLook(HomeCardChipStyle style)
{
    // Fields are positional: fill, text, border. Empty braces leave the border unset.
    static const HomeChipLook normal {HomeCardTokens::chipNormalBG, HomeCardTokens::chipNormalText, {}};
    static const HomeChipLook live {HomeCardTokens::chipLiveBG, HomeCardTokens::chipLiveText, {}};
    static const HomeChipLook done {HomeCardTokens::chipDoneBG, HomeCardTokens::chipDoneText,
                                    HomeCardTokens::chipDoneBorder};
    // There is no default label, so a compiler that checks enum switches can point out a style
    // added later; until it is handled, such a style looks normal.
    switch (style) {
    case HomeCardChipStyle::live:
        return live;
    case HomeCardChipStyle::done:
        return done;
    case HomeCardChipStyle::normal:
        break;
    }
    return normal;
}

const HomeActionLook &homeActionLook(HomeCardActionButtonStyle style)
{
    // Positional as well, with the hover fill second: fill, hotFill, text, border. Of the three
    // only ghost has a border.
    static const HomeActionLook primary {
        HomeCardTokens::primaryBG, withAlpha(HomeTheme::brandLine, 0.55), HomeCardTokens::primaryText, {}};
    static const HomeActionLook ghost {HomeCardTokens::ghostBG, HomeTheme::soft, HomeCardTokens::ghostText,
                                       HomeCardTokens::ghostBorder};
    static const HomeActionLook danger {
        HomeCardTokens::dangerBG, withAlpha(HomeTheme::dangerRed, 0.16), HomeCardTokens::dangerText, {}};
    switch (style) {
    case HomeCardActionButtonStyle::ghost:
        return ghost;
    case HomeCardActionButtonStyle::danger:
        return danger;
    case HomeCardActionButtonStyle::primary:
        break;
    }
    return primary;
}
