#pragma once

#include "serial/selfrange.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The channel settings file of the Pralu-21 panel: group "Pralu-21" with
// "AIChannelCount", then groups "AI0", "AI1", … in Qt's INI dialect, which
// the Windows program reads and writes too.

constexpr int PraluChannels = 24;

struct PraluChannelConfig
{
    quint16 enable = 0;
    quint16 range = 0;
    quint16 showType = 0;
    SelfRange self;
};

// The file name with ".ini" added when it lacks it.
QString withIniSuffix(const QString& path);

// Writes the channels into a file of their own (what the file held before is
// dropped). False with the reason in *error when it could not be written.
bool writePraluConfig(const QString& path, const QVector<PraluChannelConfig>& channels, QString* error);

struct PraluConfigRead
{
    bool ok = false;
    QString error;       // why the file was refused, naming the first bad value
    int declaredCount = 0;
    // Channels 0 to min(count, 24) - 1 as the file gives them.
    QVector<PraluChannelConfig> channels;
};

// Reads and checks the whole file; nothing of a refused file is returned.
PraluConfigRead readPraluConfig(const QString& path);

// The text codec a settings file's bytes need: empty for ASCII, "UTF-8" for
// valid UTF-8 (with or without a byte-order mark), "GB18030" for anything
// else, as hand-edited files come.
QByteArray praluConfigCodec(const QByteArray& bytes);
