#pragma once

class TDataModdulADO;

namespace records {

// Empties the log's table of readings (the records window's Clear) in a moment, however long
// it is: one transaction sets an empty table of the same name, columns, indexes and triggers in
// its place, with the old rows put aside under another name; nothing else in the file (the
// settings, the lab's tables) is touched. The store's readings wait in memory while that
// transaction runs and are written right after it (`writer`, the store this program logs
// through; null when there is none). The rows put aside are then dropped on a thread of their
// own, beside the work: that takes seconds on a long log, and until it has ended, readings
// that find the log's write lock taken wait in memory as for any other writer. Raises
// EDatabaseError with the database's text when the log cannot be emptied; nothing changed then.
void ClearLog(TDataModdulADO* writer);

// Drops what an earlier clear put aside and could not drop (the program ended meanwhile), on a
// thread of its own; nothing when there is nothing.
void DropClearedRows();

// Ends a drop still under way (its rows stay put aside for the next) and waits for its thread.
// Called when the program ends.
void StopDroppingClearedRows();

} // namespace records
