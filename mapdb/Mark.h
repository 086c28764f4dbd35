#pragma once

#include "platform/MapUnits.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace mapdb {

// The figure a mark's shape text stands for. Only the exact texts "Square" and "Circle" (same
// characters, same case) draw a figure; any other text is stored as it is and draws none.
enum class Shape { Square, Circle, None };
inline constexpr const char* kSquareText = "Square";
inline constexpr const char* kCircleText = "Circle";
Shape parseShape(const QString& text);

// A mark as a gesture makes it, before it is stored: the texts exactly as the controls held
// them at the press, the points as the mouse reported them.
struct NewMark {
    QString item;
    QString quantity;  // the floor area
    QString shape;
    QString mapName;     // the map name at the press: tbl_master and Cord
    QString endMapName;  // the map name at the release: third
    platform::MapPoint start;
    platform::MapPoint end;
    // The writer's own unique text for this write, kept in the change log so the writer can
    // ask afterwards whether it was stored; the store makes one when it is empty.
    QString token = {};
};

// A unique token for a write (a random UUID).
QString newToken();

// What a change did to a mark: its text in the change log.
enum class ChangeKind { Append, Replace, Delete };
const char* changeKindText(ChangeKind kind);
std::optional<ChangeKind> parseChangeKind(const QString& text);

// One entry of the change log.
struct Change {
    qint64 sequence = 0;  // grows with every entry
    qint64 key = 0;       // the mark's
    ChangeKind kind = ChangeKind::Append;
    QString token = {};
};

// A stored mark with its values as the database holds them: in a damaged or hand-made file
// any of them may be missing or not a number, so readers check them (checkMark).
struct StoredMark {
    qint64 key = 0;                  // shared by the mark's three rows
    QVariant x, y;                   // Cord "X Coordinates", "Y Coordinates"
    QVariant item, quantity, shape;  // tbl_master "Item", "Quantity", "shape"
    QVariant x2, y2;                 // third "x2", "y2"
};

// A mark's three rows with every field as the database holds it (a damaged or hand-made file
// may hold anything, or nothing, in any of them): what a copy carries from one database to
// another unchanged.
struct MarkRows {
    QVariant quantity, item, masterMapName, shape;  // tbl_master
    QVariant x, y, cordMapName;                     // Cord
    QVariant x2, y2, thirdMapName;                  // third
    friend bool operator==(const MarkRows&, const MarkRows&) = default;
};

// A stored mark whose values can all be read: its points as the single-precision numbers they
// were stored as, and its texts.
struct CheckedMark {
    qint64 key = 0;
    platform::MapPoint start;
    platform::MapPoint end;
    QString item;
    QString quantity;
    QString shapeText;
    Shape shape = Shape::None;
};

// Nothing when a value is missing, not a number, or beyond what a single-precision number
// holds.
std::optional<CheckedMark> checkMark(const StoredMark& stored);

// A stored coordinate as the single-precision number it was stored as; nothing when it is
// missing, not a number, or beyond single precision.
std::optional<float> storedNumber(const QVariant& value);

}  // namespace mapdb

Q_DECLARE_METATYPE(mapdb::NewMark)
Q_DECLARE_METATYPE(mapdb::StoredMark)
