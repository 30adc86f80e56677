#include <QtTest>

#include "app/Version.h"

class TestAboutVersion : public QObject {
    Q_OBJECT
private slots:
    void versionLine_data()
    {
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("line");
        QTest::newRow("two zeros cut") << "1.1.0.0" << "Version 1.1";
        QTest::newRow("at most two cut") << "2.0.0.0" << "Version 2.0";
        QTest::newRow("one zero cut") << "1.2.3.0" << "Version 1.2.3";
        QTest::newRow("build number kept") << "1.0.0.5" << "Version 1.0.0.5";
        QTest::newRow("ten is not zero") << "2.10.0" << "Version 2.10";
        QTest::newRow("00 is not 0") << "1.0.00.0" << "Version 1.0.00";
        QTest::newRow("all zeros") << "0.0.0.0" << "Version 0.0";
        // The cut may leave a single part, as here where 1.0 becomes 1.
        QTest::newRow("two parts") << "1.0" << "Version 1";
        QTest::newRow("one part") << "3" << "Version 3";
        QTest::newRow("no version: design text") << "" << "Version 0.0.0";
    }
    void versionLine()
    {
        QFETCH(QString, fileVersion);
        QFETCH(QString, line);
        QCOMPARE(QString::fromStdString(qel::VersionLine(fileVersion.toStdString())), line);
    }

    // The build's version is four numbers, as the Windows version resource needs them.
    void buildVersionHasFourParts()
    {
        const QStringList parts = QString::fromStdString(qel::ProgramVersion()).split('.');
        QCOMPARE(parts.size(), 4);
        for (const QString &part : parts) {
            bool ok = false;
            // An empty or non-numeric part clears ok, so 1..0.0 would fail although it splits into
            // four.
            part.toUInt(&ok);
            QVERIFY2(ok, qPrintable(part));
        }
        QVERIFY(!qel::ProgramCopyright().empty());
        QVERIFY(!qel::CompanyName().empty());
    }
};

QTEST_APPLESS_MAIN(TestAboutVersion)
#include "tst_about_version.moc"
