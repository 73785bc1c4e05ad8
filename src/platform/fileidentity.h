#pragma once

#include <QString>

#include <sys/types.h>

// Which file a path names or a descriptor holds, as the file system tells
// files apart (device and inode). On Linux an open file can be removed or
// moved while it is written; comparing the two shows it.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t names = 0; // 0: removed, only its descriptors keep it
    qint64 size = 0;
    qint64 changeTime = 0; // ns; any write, truncation or rename of the file moves it

    static FileIdentity ofPath(const QString& path);
    static FileIdentity ofDescriptor(int descriptor);
    bool isSameFile(const FileIdentity& other) const;
};
