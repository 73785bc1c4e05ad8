#pragma once

#include "panels/registermap/fieldcodecs.h"

#include <QString>

#include <optional>

// Encoders and decoders of the settings words the Zemko-61/62 panels write.
// A text that does not give a value the module can hold gives nothing: the
// handler then writes nothing and tells the user.

// Signed tenths: the text times 10, truncated toward zero (2.57 -> 25,
// -5.55 -> -55), for values from -3276.8 to 3276.7.
std::optional<quint16> encodeTenths(const QString& text);
// A dotted IPv4 address into two words, the first octet in the high byte of
// the first word.
std::optional<std::pair<quint16, quint16>> encodeIpv4(const QString& text);
QString decodeIpv4(quint16 high, quint16 low);

// What the user is told of a field whose text cannot be written.
QString invalidFieldText(const QString& field);
// A field of a dotted IPv4 address in two words.
FieldCodec ipv4Codec();
