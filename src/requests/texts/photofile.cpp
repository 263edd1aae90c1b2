#include "requests/texts/photofile.h"

#include "requests/texts/answers.h"

#include "core/util.h"
#include "platform/text/qt_text.h"
#include "requests/photocodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace kv::requests::texts {
namespace {

bool yesToAll = false;  // the operator's Yes to all on the photo warning, for the rest of the run

// Well above any real photo or scanned bitmap; a larger file is not read at all.
constexpr qint64 kMaxPhotoFileBytes = 64ll * 1024 * 1024;

QByteArray encoded(const QImage& picture) {
    try {
        return EncodeJpeg(picture.convertToFormat(QImage::Format_RGB888));
    } catch (...) {
        return {};
    }
}

} // namespace

QString ResolvePhotoName(const QString& name, const QString& textFile) {
    if (name.isEmpty()) return {};
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(n).isAbsolute() ? n : QFileInfo(textFile).dir().filePath(n);
}

QImage ReadPhotoPicture(const QString& fileName) {
    try {
        if (!QFileInfo(fileName).isFile()) return {};
        QFile file(fileName);
        if (file.size() > kMaxPhotoFileBytes || !file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.read(kMaxPhotoFileBytes + 1);
        if (bytes.size() > kMaxPhotoFileBytes) return {};
        if (bytes.startsWith("\xFF\xD8")) return DecodeJpeg(bytes);
        return QImage::fromData(bytes, "BMP");
    } catch (...) {
        return {};
    }
}

void AppendImportLog(const QString& logPath, const QStringList& lines) {
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    for (const QString& l : lines) log.write(kv::text::toCp1251(l) + "\r\n");
}

std::optional<int> PhotoProportion(int width, int height) {
    if (width <= 0 || height < 0) return std::nullopt;
    const qint64 t = (qint64(height) * 4) / 5;
    return int(100 - (t * 100) / width);
}

void ResetPhotoWarning() { yesToAll = false; }

QByteArray LoadPhotoFile(const QString& fileName, const PhotoOwner& owner, const QString& logPath, QWidget* parent) {
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return {};
    const QImage picture = ReadPhotoPicture(fileName);
    const int w = picture.isNull() ? 0 : picture.width();
    const int h = picture.isNull() ? 0 : picture.height();
    const auto d = PhotoProportion(w, h);
    if (d && ProportionAccepted(*d)) {
        if (QByteArray jpeg = encoded(picture); !jpeg.isEmpty()) return jpeg;
    }
    // A picture that cannot be read has no width and is reported like one of the wrong size.
    AppendImportLog(logPath, {QStringLiteral("Фотографію ") + fileName + QStringLiteral(" не проімпортовано. Розмір ") +
                            QString::number(w) + QLatin1Char('x') + QString::number(h),
                        QStringLiteral("     Заявка: факультет-") + owner.facultyName + QStringLiteral(", група-") +
                            owner.groupName,
                        QStringLiteral("     Анкета: ім'я-") + kv::core::PibToText(owner.pib)});
    if (!yesToAll) {
        const auto answer = AskWarning(parent,
                                       QStringLiteral("Увага! Фотографія \"") + fileName +
                                           QStringLiteral("\" не відповідає умовам\rспіввідношення 4 до 5. Тому її "
                                                          "імпортування неможливе."),
                                       QMessageBox::Ok | QMessageBox::YesToAll);
        if (answer == QMessageBox::YesToAll) yesToAll = true;
    }
    return {};
}

} // namespace kv::requests::texts
