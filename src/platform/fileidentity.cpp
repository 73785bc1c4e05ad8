/*
 * Fills a FileIdentity from stat or fstat; a failed call yields the default with exists false.
 * Identity compares only device and inode.
 */
#include "platform/fileidentity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

FileIdentity fromStat(int result, const struct stat& info)
{
    if (result != 0)
        return {};
    // The change time is folded into nanoseconds: 5 s and 20 ns give 5000000020.
    return {true, info.st_dev, info.st_ino, info.st_nlink, qint64(info.st_size),
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

} // namespace

FileIdentity FileIdentity::ofPath(const QString& path)
{
    struct stat info {};
    return fromStat(::stat(QFile::encodeName(path).constData(), &info), info);
}

FileIdentity FileIdentity::ofDescriptor(int descriptor)
{
    struct stat info {};
    return fromStat(::fstat(descriptor, &info), info);
}

bool FileIdentity::isSameFile(const FileIdentity& other) const
{
    return exists && other.exists && device == other.device && inode == other.inode;
}
