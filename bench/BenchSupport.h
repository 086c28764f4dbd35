#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The process's resident memory in bytes, from /proc/self/statm (0 where that cannot be read).
inline long residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4096 : 0;
}
