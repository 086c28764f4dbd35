#pragma once

// The display's walks over a map's stored marks run to their end at once, the marks read from
// the store on the caller's thread: for tests and benchmarks that look at what a walk draws,
// without the store's thread and the stream that feed the program's walks in slices.

#include "display/StoredMapDisplay.h"
#include "mapdb/MarkStore.h"
#include "platform/Failure.h"

#include <QImage>
#include <QString>

// Feeds the walk begun every stored mark of mapName, then ends it (throwing
// platform::DbError as StoredMapDisplay::endWalk does when the read failed).
inline display::StoredMapDisplay::Outcome walkToTheEnd(display::StoredMapDisplay& display,
                                                       mapdb::MarkStore& store,
                                                       const QString& mapName) {
    if (!display.walking()) {
        return {};
    }
    try {
        store.visitMarksOfMap(mapName, [&](const mapdb::StoredMark& stored) {
            display.drawNext(stored);
            return true;
        });
    } catch (const platform::DbError& error) {
        return display.endWalk(error);
    }
    return display.endWalk();
}

// Reopening's marks of mapName on the picture as it is now.
inline display::StoredMapDisplay::Outcome drawMarksOf(display::StoredMapDisplay& display,
                                                      mapdb::MarkStore& store,
                                                      const QString& mapName) {
    display.beginMarksOf(mapName);
    return walkToTheEnd(display, store, mapName);
}

// "Open Tessmar Image....": the picture chosen in the open dialog shown, then its stored marks
// drawn; a read that fails is told to `failures` as the program's command boundary tells it,
// the picture staying shown. True when a picture was shown.
inline bool openStoredMap(display::StoredMapDisplay& display, mapdb::MarkStore& store,
                          platform::FailureReport& failures) {
    const std::optional<QString> mapName = display.showChosenPicture();
    if (!mapName) {
        return false;
    }
    try {
        drawMarksOf(display, store, *mapName);
    } catch (const platform::DbError& error) {
        failures.tell(error, QStringLiteral("Open Tessmar Image.... failed"));
    }
    return true;
}

// Refresh Map's walk: the working copy shown, then the marks of mapName as text boxes.
inline display::StoredMapDisplay::Outcome showRefreshedMap(display::StoredMapDisplay& display,
                                                           mapdb::MarkStore& store,
                                                           const QString& mapName,
                                                           const QImage& workingCopy,
                                                           shell::MarkTextSlots& boxes) {
    display.beginRefreshedMap(mapName, workingCopy, boxes);
    return walkToTheEnd(display, store, mapName);
}
