#include "platform/fontsubstitutes.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutes()
{
    // Noto Sans CJK SC first: it draws every character the program shows,
    // "℃" included. WenQuanYi Micro Hei is left out on purpose: it claims
    // U+2103 but its glyph is empty, so Qt would never fall back past it.
    const QStringList cjkFamilies{"Noto Sans CJK SC", "Droid Sans Fallback", "AR PL UMing CN"};
    QFont::insertSubstitutions("MicroSoft Yahei", cjkFamilies);
}
