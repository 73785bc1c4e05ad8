#include "platform/fontsubstitutes.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutes()
{
    const QStringList cjkFamilies{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback",
                                  "AR PL UMing CN"};
    QFont::insertSubstitutions("MicroSoft Yahei", cjkFamilies);
}
