#pragma once
// The program's own button and window images, read from its resources.

#include <QIcon>
#include <QImage>
#include <QString>

namespace zapp {

// The image of a PNG resource (":/icons/..."), decoded by libpng. Qt's image reader would load and
// ask every image-format plugin installed (GIF, ICO, JPEG ...) before its own PNG reader takes the
// file, which costs the editor's start more than a millisecond. A null image when the resource is
// missing or not a PNG.
QImage ReadBundledImage(const QString& resourcePath);
// The same for the bytes of a PNG file: a null image when they are not one, or cut short.
QImage ReadPngImage(const QByteArray& data);

// The icon of such a resource; a null icon when it cannot be read.
QIcon BundledIcon(const QString& resourcePath);

}  // namespace zapp
