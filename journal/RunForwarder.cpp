// The forwarder's note in the journal file: one row, the highest run id delivered.
#include "journal/RunForwarder.h"

#include "journal/JournalSql.h"

int64_t ForwardedThrough(sqlite3* journal)
{
    // Looking in sqlite_master first keeps a journal that no forwarder ever wrote to from failing
    // on the next prepare.
    tJournalStatement exists(journal, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'forwarded'");
    if (!exists.Step())
        return 0;
    tJournalStatement through(journal, "SELECT through FROM forwarded WHERE id = 1");
    return through.Step() ? through.Int(0) : 0;
}

void NoteForwardedThrough(sqlite3* journal, int64_t run)
{
    JournalExecute(journal, "CREATE TABLE IF NOT EXISTS forwarded (id INTEGER PRIMARY KEY CHECK (id = 1), "
                            "through INTEGER NOT NULL)");
    tJournalStatement note(journal, "INSERT INTO forwarded (id, through) VALUES (1, ?1) "
                                    "ON CONFLICT (id) DO UPDATE SET through = MAX(through, excluded.through)");
    note.Bind(1, run).Run();
}
