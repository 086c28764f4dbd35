#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

// Texts that a CSV or JSON writer or reader could get wrong: quotes, commas, line breaks of
// every kind, an empty text, spaces, a formula, other scripts, combining marks and a character
// beyond the Basic Multilingual Plane.
QStringList hostileTexts();

// A file's bytes; empty when it cannot be read.
QByteArray readAll(const QString& path);

// The features of a GeoJSON FeatureCollection.
QJsonArray featuresOf(const QByteArray& geoJson);

// What a program run by a test said, and whether it ran and exited with status 0.
struct ToolRun {
    bool ok = false;
    QString out;
    QString err;
};
ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {});
