/*
 * Pins down three value conversions with table-driven Qt tests: a packed colour to a QRgb, a float
 * to text, and a double to a 64-bit integer. Qt Test runs a slot once for each row added by the
 * slot of the same name plus _data, so a column must match its QFETCH variable in name and type.
 * The rounding result is optional: one slot reads its value, another expects none.
 */
#include "platform/Convert.h"

#include <QTest>

#include <cmath>
#include <limits>

using platform::bgrColour;
using platform::roundHalfEven;
using platform::singleToText;

class TestConvert : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void colourBytesAreBlueGreenRed_data() {
        QTest::addColumn<quint32>("stored");
        QTest::addColumn<QRgb>("expected");
        // Red sits in the lowest byte, so 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
        QTest::newRow("red") << quint32(0x000000ff) << qRgb(255, 0, 0);
        QTest::newRow("green") << quint32(0x0000ff00) << qRgb(0, 255, 0);
        QTest::newRow("blue") << quint32(0x00ff0000) << qRgb(0, 0, 255);
        QTest::newRow("mixed") << quint32(0x00123456) << qRgb(0x56, 0x34, 0x12);
        QTest::newRow("top byte ignored") << quint32(0x80000005) << qRgb(5, 0, 0);
    }
    void colourBytesAreBlueGreenRed() {
        QFETCH(quint32, stored);
        QFETCH(QRgb, expected);
        QCOMPARE(bgrColour(stored), expected);
        QCOMPARE(qAlpha(bgrColour(stored)), 255);
    }

    void singleText_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 120.0f << "120";
        QTest::newRow("half") << 120.5f << "120.5";
        // Seven significant digits are kept, so 117.13567 is rounded to 117.1357.
        QTest::newRow("seven digits") << 117.13567f << "117.1357";
        QTest::newRow("negative") << -5.0f << "-5";
        QTest::newRow("zero") << 0.0f << "0";
        QTest::newRow("negative zero") << -0.0f << "0";
        QTest::newRow("below one") << 0.5f << "0.5";
        QTest::newRow("tenth, not its binary value") << 0.1f << "0.1";
        QTest::newRow("largest without exponent") << 9999999.0f << "9999999";
        // An eighth digit before the point brings in the exponent, written with a sign and at
        // least two digits; at the small end 0.0001 stays plain and 0.00001 does not.
        QTest::newRow("large") << 12345678.0f << "1.234568E+07";
        QTest::newRow("ten million") << 1e7f << "1E+07";
        QTest::newRow("small without exponent") << 0.0001f << "0.0001";
        QTest::newRow("small") << 0.00001f << "1E-05";
        QTest::newRow("small negative") << -0.000012345f << "-1.2345E-05";
        QTest::newRow("single max") << std::numeric_limits<float>::max() << "3.402823E+38";
        QTest::newRow("mouse position") << 333.3333f << "333.3333";
    }
    void singleText() {
        QFETCH(float, value);
        QFETCH(QString, expected);
        QCOMPARE(singleToText(value), expected);
    }

    void roundsHalfToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected");
        // A tie goes to the even neighbour: 2.5 falls to 2 while 3.5 rises to 4.
        QTest::newRow("2.5") << 2.5 << qint64(2);
        QTest::newRow("3.5") << 3.5 << qint64(4);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("-3.5") << -3.5 << qint64(-4);
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("-0.5") << -0.5 << qint64(0);
        QTest::newRow("1.5") << 1.5 << qint64(2);
        QTest::newRow("below half") << 2.4999999 << qint64(2);
        QTest::newRow("above half") << 2.5000001 << qint64(3);
        QTest::newRow("negative above half") << -2.6 << qint64(-3);
        QTest::newRow("whole") << 7.0 << qint64(7);
        QTest::newRow("int64 minimum")
            << -9223372036854775808.0 << std::numeric_limits<qint64>::min();
        // This is 2^52 + 1, where doubles are 1 apart: rounding by adding 0.5 would itself tie to
        // even and give 4503599627370498.
        QTest::newRow("large whole number") << 4503599627370497.0 << qint64(4503599627370497);
    }
    void roundsHalfToEven() {
        QFETCH(double, value);
        QFETCH(qint64, expected);
        const auto rounded = roundHalfEven(value);
        QVERIFY(rounded.has_value());
        QCOMPARE(*rounded, expected);
    }

    void noWholeNumberForUnroundable_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("NaN") << std::nan("");
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        // The limits are not symmetric: 2^63 is one above the largest qint64, while -2^63 is the
        // smallest and must be accepted.
        QTest::newRow("2^63") << 9223372036854775808.0;
        QTest::newRow("-2^64") << -18446744073709551616.0;
        QTest::newRow("1e300") << 1e300;
    }
    void noWholeNumberForUnroundable() {
        QFETCH(double, value);
        QVERIFY(!roundHalfEven(value).has_value());
    }
};

QTEST_APPLESS_MAIN(TestConvert)
#include "tst_convert.moc"
