/*
 * Helpers for tests of exported and imported mark files: awkward sample texts, file and GeoJSON
 * reading, and running an outside program to its end. Failures come back as empty values or in
 * ToolRun, so the caller has to check them.
 */
#include "support/MarkFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

QStringList hostileTexts() {
    return {
        QStringLiteral("quote \"inside\" it"),
        QStringLiteral("comma, inside"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("cr lf\r\nbreak"),
        QStringLiteral("carriage\rreturn"),
        QStringLiteral("\""),
        QStringLiteral("\"\","),
        QString(),
        QStringLiteral("  spaces around  "),
        QStringLiteral("tab\there"),
        QStringLiteral("=1+2"),
        QStringLiteral("Бар «Ёлка»"),
        QStringLiteral("酒店 ホテル"),
        QStringLiteral("فندق"),
        QStringLiteral("e\u0301 and \U0001F3E8"),
    };
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonArray featuresOf(const QByteArray& geoJson) {
    // Malformed JSON, or a missing "features" member, passes through these steps as an empty
    // array.
    return QJsonDocument::fromJson(geoJson).object().value(QStringLiteral("features")).toArray();
}

ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
    }
    // Without this, a program that reads its input to the end would go on waiting.
    process.closeWriteChannel();
    ToolRun run;
    // The wait is limited to 120000 ms, two minutes; running out of time leaves ok false.
    run.ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
             process.exitCode() == 0;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    // A program that never started wrote no error text, so the reason is put there.
    if (process.error() == QProcess::FailedToStart) {
        run.err = program + QStringLiteral(" cannot be run: ") + process.errorString();
    }
    return run;
}
