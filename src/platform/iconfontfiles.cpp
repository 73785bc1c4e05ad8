#include "platform/iconfontfiles.h"

#include <QHash>

IconFontFile iconFontFile(int index)
{
    switch (index) {
    case 0: // in place of "iconfont"
        return {":/font/MaterialIcons-Regular.ttf", "Material Icons"};
    case 1:
        return {":/font/fontawesome-webfont.ttf", "FontAwesome"};
    case 2: // in place of "Font Awesome 6 Pro Regular"
        return {":/font/forkawesome-webfont.ttf", "forkawesome"};
    case 3: // in place of "pe-icon-set-weather"
        return {":/font/materialdesignicons-webfont.ttf", "Material Design Icons"};
    default:
        return {};
    }
}

int substituteGlyph(int index, int code)
{
    // Material Icons has nothing at the logo's code; its chip picture serves.
    static const QHash<int, int> iconfontCodes{{0xE6BC, 0xE322}};
    if (index == 0)
        return iconfontCodes.value(code, code);
    return code;
}
