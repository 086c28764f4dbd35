#include "shell/PictureDrop.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace shell {

std::optional<QString> droppedPicture(const QMimeData* data) {
    if (!data || !data->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls.first().toLocalFile();
    // Only a regular file is looked into: opening a named pipe or a device could wait for ever.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace shell
