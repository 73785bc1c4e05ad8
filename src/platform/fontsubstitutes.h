#pragma once

// Maps the Windows UI font family the program asks for onto CJK fonts that a
// Linux desktop has, so the Chinese texts render.
void installFontSubstitutes();
