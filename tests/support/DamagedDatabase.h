#pragma once

#include <QString>

// A database file as the program keeps it (the three tables and the index on the map name)
// holding `marks` marks of one map, keys 1 to marks, whose last `damagedPages` pages are then
// overwritten with bytes that are no page: the first marks read as they were stored, and a
// read that goes on reaches a page the engine calls malformed. Fails the running test when the
// file cannot be made.
void makeDamagedDatabase(const QString& path, const QString& mapName, int marks,
                         int damagedPages = 20);
