/*
 * Finds and removes shown marks by position, and empties their figures when the picture loses
 * them, keeping the marks themselves.
 */
#include "shell/ShownMarks.h"

namespace shell {

std::vector<int> ShownMarks::positionsOf(qint64 key) const {
    std::vector<int> positions;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        if (marks_[i].key == key) {
            positions.push_back(int(i));
        }
    }
    return positions;
}

void ShownMarks::removeAt(int position) {
    // Every later mark moves down by one, so positions read before this call no longer fit them.
    marks_.erase(marks_.begin() + position);
}

void ShownMarks::drawingDropped() {
    ++pictureChanges_;
    for (ShownMark& mark : marks_) {
        if (inDrawing(mark)) {
            mark.figure.reset();
        }
    }
}

void ShownMarks::figuresGone() {
    ++pictureChanges_;
    for (ShownMark& mark : marks_) {
        mark.figure.reset();
    }
}

}  // namespace shell
