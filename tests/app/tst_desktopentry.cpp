#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTest>

namespace {

QString dataFile(const char* name) {
    QFile file(QFINDTESTDATA(QStringLiteral("../../data/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// The desktop entry offers the program for the picture types it really opens, and its metainfo
// names no other.
class TestDesktopEntry : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void offersThePictureTypesTheProgramOpens();
};

void TestDesktopEntry::offersThePictureTypesTheProgramOpens() {
    const QString desktop = dataFile("io.github.tessmar.TessmarMap.desktop");
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption)
            .match(desktop);
    QVERIFY(line.hasMatch());
    const QStringList offered = line.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(offered.contains(QStringLiteral("image/png")));
    QVERIFY(offered.contains(QStringLiteral("image/jpeg")));
    QStringList readable;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) {
        readable << QString::fromLatin1(type);
    }
    for (const QString& type : offered) {
        QVERIFY2(readable.contains(type), qPrintable(type));
    }

    const QString metainfo = dataFile("io.github.tessmar.TessmarMap.metainfo.xml");
    QRegularExpressionMatchIterator types =
        QRegularExpression(QStringLiteral("<mediatype>([^<]*)</mediatype>")).globalMatch(metainfo);
    QVERIFY(types.hasNext());
    while (types.hasNext()) {
        const QString type = types.next().captured(1);
        QVERIFY2(offered.contains(type), qPrintable(type));
    }
}

QTEST_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
