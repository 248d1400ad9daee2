/*
 * Turns a PNG resource into an image or icon: the bytes go through libpng's simplified API
 * straight into a QImage's pixels, and a failure comes out as a null image or icon.
 */
#include "app/bundled_icon.h"

#include <png.h>

#include <QPixmap>
#include <QResource>
#include <QtEndian>

namespace zapp {

QImage ReadPngImage(const QByteArray& data) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data.constData(), static_cast<png_size_t>(data.size())) == 0) {
        return {};
    }
    // Straight (not premultiplied) 8-bit channels, in the byte order of QImage's ARGB32 words.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    // The null test comes first, because a failed allocation leaves no pixels to decode into.
    if (image.isNull() ||
        png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()),
                              nullptr) == 0) {
        // A null image skips the finishing read, so libpng's state must be released here.
        png_image_free(&png);
        return {};
    }
    return image;
}

QImage ReadBundledImage(const QString& resourcePath) {
    const QResource resource(resourcePath);
    return resource.isValid() ? ReadPngImage(resource.uncompressedData()) : QImage();
}

QIcon BundledIcon(const QString& resourcePath) {
    const QImage image = ReadBundledImage(resourcePath);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

}  // namespace zapp
