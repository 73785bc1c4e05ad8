#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class QFile;

// Reads config.json into g_settings and writes g_settings back as a whole.
class configurectrl : public QObject
{
    Q_OBJECT
public:
    explicit configurectrl(const QString& path = QString(), QObject* parent = nullptr);

    void setPath(const QString& path);
    QString filePath() const { return path; }
    bool readConfig();
    bool writeConfig();
    QJsonObject buildGroups(const QString& group) const;

private:
    QString path;
};
