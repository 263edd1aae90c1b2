#include "report_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QRegularExpression>

namespace kv::report::test {

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_platform_report";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QApplication(argc, argv);  // a test's own main may have made one
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

const char* const kSurnames[] = {"Коваленко", "Шевчук", "Бондаренко", "Ткаченко", "Кравчук", "Олійник",
                                 "Мельник", "Савчук", "Руденко", "Лисенко"};
const char* const kNames[] = {"Олена", "Іван", "Марія", "Петро", "Ганна", "Юрій"};

} // namespace

namespace {
// The family of a regular and a bold font file of one folder, loaded for this run.
QString loadFamily(const QString& dir, const QString& regular, const QString& bold, const QString& fallback) {
    const int id = QFontDatabase::addApplicationFont(dir + regular);
    QFontDatabase::addApplicationFont(dir + bold);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? fallback : families.first();
}
} // namespace

QString pinnedFamily() {
    static const QString family = loadFamily(QStringLiteral("/usr/share/fonts/truetype/dejavu/"), QStringLiteral("DejaVuSans.ttf"),
                                             QStringLiteral("DejaVuSans-Bold.ttf"), QStringLiteral("DejaVu Sans"));
    return family;
}

QString pinFontFiles(const QString& dir, const QStringList& files) {
    QString family;
    for (const QString& f : files) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/") + dir + '/' + f);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty()) family = families.first();
    }
    return family;
}

QString pinLiberationSans() {
    static const QString family = pinFontFiles(QStringLiteral("liberation2"),
        {QStringLiteral("LiberationSans-Regular.ttf"), QStringLiteral("LiberationSans-Bold.ttf")});
    return family;
}

QFont pinnedFont(double pointSize, bool bold) {
    QFont f(pinnedFamily());
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

SampleData makeSampleData(int perFaculty) {
    SampleData d;
    d.source = std::make_unique<RecordDataSource>(
        QStringList{QStringLiteral("Faculty"), QStringLiteral("Pib"), QStringLiteral("Birthday"), QStringLiteral("Cnt")});
    d.faculties = {QStringLiteral("Економічний"), QStringLiteral("Історичний"), QStringLiteral("Фізичний")};
    int n = 0;
    for (const QString& f : d.faculties) {
        int sum = 0;
        for (int i = 0; i < perFaculty; ++i, ++n) {
            const QString pib = QStringLiteral("%1 %2 %3")
                                    .arg(QString::fromUtf8(kSurnames[n % 10]), QString::fromUtf8(kNames[n % 6]))
                                    .arg(n + 1, 3, 10, QLatin1Char('0'));
            const int cnt = 1 + n % 4;
            sum += cnt;
            d.source->appendRow({f, pib, QDate(1990, 1, 1).addDays(n * 37), cnt});
        }
        d.facultySums.push_back(sum);
        d.total += sum;
    }
    return d;
}

std::unique_ptr<Report> makeSampleReport(const ReportDataSource& source) {
    auto r = std::make_unique<Report>();
    r->title = QStringLiteral("Список осіб");
    r->font = pinnedFont(10);
    r->setDataSource(&source);

    Band& title = r->band(BandKind::Title);
    auto& head = title.addLabel(QStringLiteral("П І Д Т В Е Р Д Ж Е Н Н Я"), 0, 2, r->bandWidthMm());
    head.font = pinnedFont(14, true);
    head.alignment = Qt::AlignHCenter;
    auto& sub = title.addSystem(SystemData::Title, QString(), 0, 10, r->bandWidthMm());
    sub.alignment = Qt::AlignHCenter;
    title.height = 18;

    Band& cols = r->band(BandKind::ColumnHeader);
    const double x[] = {0, 15, 110, 145, 190};
    const QString caps[] = {QStringLiteral("№ п/п"), QStringLiteral("Прізвище, ім'я, по батькові"),
                            QStringLiteral("Дата народж."), QStringLiteral("Кількість")};
    for (int i = 0; i < 4; ++i) {
        auto& c = cols.addLabel(caps[i], x[i], 0, x[i + 1] - x[i], 7);
        c.frame = Frame::all();
        c.alignment = Qt::AlignCenter;
        c.font = pinnedFont(9, true);
    }

    ReportGroup& g = r->addGroup(QStringLiteral("Faculty"));
    g.header().height = 8;
    g.header().addLabel(QStringLiteral("Факультет:"), 0, 2, 25).font = pinnedFont(10, true);
    g.header().addField(QStringLiteral("Faculty"), 26, 2, 100).font = pinnedFont(10, true);
    g.footer().height = 8;
    g.footer().addLabel(QStringLiteral("Разом по факультету:"), 60, 1, 80).alignment = Qt::AlignRight;
    auto& gs = g.footer().addSum(QStringLiteral("Cnt"), SumScope::Group, 145, 1, 45);
    gs.alignment = Qt::AlignRight;

    Band& d = r->band(BandKind::Detail);
    d.height = 6;
    auto& num = d.addSystem(SystemData::RecordNumber, QString(), x[0], 0, x[1] - x[0], 6);
    auto& pib = d.addField(QStringLiteral("Pib"), x[1], 0, x[2] - x[1], 6);
    auto& bd = d.addField(QStringLiteral("Birthday"), x[2], 0, x[3] - x[2], 6);
    auto& cnt = d.addField(QStringLiteral("Cnt"), x[3], 0, x[4] - x[3], 6);
    for (TextItem* t : {&num, &pib, &bd, &cnt}) {
        t->frame = Frame::all();
        t->growWithBand = true;
        t->alignment = Qt::AlignVCenter;
    }
    num.alignment |= Qt::AlignHCenter;
    bd.alignment |= Qt::AlignHCenter;
    cnt.alignment |= Qt::AlignRight;

    Band& s = r->band(BandKind::Summary);
    s.height = 10;
    s.addLabel(QStringLiteral("Всього:"), 60, 3, 80).alignment = Qt::AlignRight;
    s.addSum(QStringLiteral("Cnt"), SumScope::Report, 145, 3, 45).alignment = Qt::AlignRight;

    Band& f = r->band(BandKind::PageFooter);
    f.height = 8;
    f.addLine(0, 1, r->bandWidthMm(), 1);
    f.addSystem(SystemData::PageNumber, kPageNumberUk, 140, 2, 50).alignment = Qt::AlignRight;
    return r;
}

QString pdfText(const QString& pdfPath, int page) {
    QStringList args{QStringLiteral("-layout")};
    if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdfPath << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return text;
}

ImageDifference compareImages(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_RGB32), b = second.convertToFormat(QImage::Format_RGB32);
    ImageDifference d;
    const qint64 n = qint64(a.width()) * a.height();
    if (n == 0 || a.size() != b.size()) return {1.0, 255.0};
    qint64 changed = 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                        std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            sum += delta;
            if (delta > 51) ++changed;
        }
    }
    d.changedShare = double(changed) / double(n);
    d.meanDelta = sum / double(n);
    return d;
}

::testing::AssertionResult matchesReference(const QImage& page, const QString& fileName, bool* written) {
    if (written) *written = false;
    const QString dir = QStringLiteral(KV_TEST_FIXTURES) + QStringLiteral("/report");
    const QString refPath = dir + '/' + fileName;
    if (!QFile::exists(refPath)) {
        QDir().mkpath(dir);
        // grey is enough for black print and keeps the kept file small
        if (!page.convertToFormat(QImage::Format_Grayscale8).save(refPath, "PNG"))
            return ::testing::AssertionFailure() << "cannot write " << refPath.toStdString();
        if (written) *written = true;
        return ::testing::AssertionSuccess() << "reference written to " << refPath.toStdString();
    }
    const QImage ref(refPath);
    if (ref.size() != page.size())
        return ::testing::AssertionFailure() << "size " << page.width() << "x" << page.height() << " against "
                                             << ref.width() << "x" << ref.height();
    const ImageDifference d = compareImages(page, ref);
    if (d.changedShare < 0.003 && d.meanDelta < 1.5) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fileName.toStdString() << ": changed share " << d.changedShare
                                         << ", mean delta " << d.meanDelta;
}

bool matchesKeptPicture(const QImage& page, const QString& fileName) {
    bool written = false;
    EXPECT_TRUE(matchesReference(page.convertToFormat(QImage::Format_RGB32), fileName, &written));
    return !written;
}

} // namespace kv::report::test
