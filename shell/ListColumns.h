#pragma once

#include "platform/MapUnits.h"

#include <QString>

#include <array>

namespace platform {
class MultiLineBox;
}

namespace Ui {
class Form1;
}

namespace shell {

// The six list columns beside the map: item, area, start X, start Y, end X and end Y. Each
// mark adds one line (ending in CR LF) to each, so the k-th lines of all six belong to one
// mark. Numbers show in their default text form.
class ListColumns {
  public:
    ListColumns() = default;
    explicit ListColumns(Ui::Form1& ui);

    // The lines a press shows at once: item, area and the start point.
    void appendStart(const QString& item, const QString& area, platform::MapPoint start);
    // The end point's lines, at the release.
    void appendEnd(platform::MapPoint end);
    // All six lines of a stored mark.
    void appendMark(const QString& item, const QString& area, platform::MapPoint start,
                    platform::MapPoint end);
    // Makes room in every column for this many more marks' lines.
    void reserve(int marks);

    // Where the columns stand now, so the lines of a mark that was not stored can be taken
    // back.
    struct Position {
        std::array<qsizetype, 6> lengths{};
    };
    Position position() const;
    void takeBack(const Position& position);
    // Takes the line at index out of all six columns, so the lines after it move up one.
    void removeLine(int line);
    // Writes a mark's item and area into its lines of the first two columns.
    void setItemAndArea(int line, const QString& item, const QString& area);

    // Scrolling the columns together, so the k-th lines always face each other.
    // The number of lines of the longest column, a last line without CR LF counted too.
    int lineCount() const;
    // How many lines the columns show at once (they are all as high).
    int visibleLineCount() const;
    // Every column shows its lines from `firstLine` on, as far as it has lines.
    void scrollTo(int firstLine);
    const std::array<platform::MultiLineBox*, 6>& boxes() const { return boxes_; }

  private:
    std::array<platform::MultiLineBox*, 6> boxes_{};
};

}  // namespace shell
