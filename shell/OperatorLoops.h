#pragma once
// The tables that drive the one operator-loop machine: what each command key of a bar does,
// and how a loop answers a change of the part's presence. The idle, pause and failed-step
// loops differ only in these rows.
#include <cstdint>
#include <vector>

#include "engine/Station.h"
#include "shell/OperatorMode.h"

/// One line of the screen as a loop writes it: left alone, a fixed text, or the step's prompt.
struct tLine {
    enum tSource : uint8_t { KEEP, TEXT, STEP_PROMPT };
    tSource Source = KEEP;
    const char* Text = "";
    uint32_t Color = 0;
};

/// The prompt line, then the status line.
struct tLines {
    tLine Prompt;
    tLine Status;
};

/// One thing a loop does when the part's presence changes, in the order of its list.
struct tPresenceOp {
    enum tKind : uint8_t {
        POWER_TO_WAIT,  ///< power 1 (waiting for a part), exchange
        POWER_TO_RUN,   ///< power 0, pause 100 ms, exchange
        WAITING_RED,    ///< the buttons that need the part: text red
        WAITING_BLACK,
        TIMER_ON,  ///< the abort timer
        TIMER_OFF,
        HOLD_RUN,           ///< bRun = false
        ALLOW_RUN,          ///< bRun = true
        RUN_NEXT,           ///< command "1": the next pass starts a run
        PASSLOCK_RESET,     ///< iPassLock = 4
        ARRIVAL_LINES,      ///< the part-connected or board-restored lines
        RESUME,             ///< carry out the choice that waited for the part, or show the lines
        PART_REMOVED,       ///< the idle loop's texts for a removed part
        PART_TAKEN_OFF,     ///< the tested part is gone: its verdict and its judged run are forgotten
        TESTED_PART_WAITS,  ///< a part back on after an unreadable board that has its verdict: no run
        PROMPT_AREA_IF_HIDDEN,
        PROMPT_AREA_UNLESS_RESIST,  ///< the prompt area, unless the resistance display is shown
        FOLLOW_STEP,                ///< the diagnostic display follows the step
        LINES,                      ///< show Lines
    };
    tKind Kind;
    tLines Lines = {};
};
using tPresenceOps = std::vector<tPresenceOp>;

/// A loop's answers to the part's presence, each a list of operations in order.
struct tPresenceRules {
    tLines Arrived;          ///< the part came while the board was readable
    tLines Restored;         ///< the part is there and the board answers again
    tPresenceOps OnArrival;  ///< part present after absence or an unreadable board
    tPresenceOps EveryPresentPass;
    tPresenceOps BeforeAbsent;       ///< every pass without the part, first
    tPresenceOps OnBoardBackNoPart;  ///< the board answers again, no part
    tPresenceOps OnRemoval;          ///< the part was there and is gone
    tPresenceOps BeforeUnreadable;   ///< every pass with the board unreadable, first
    tPresenceOps OnBoardLost;        ///< the board was readable and is not
    tPresenceOps AfterAway;          ///< every pass without the part or board, last
};

/// What one command key does in a loop.
struct tKeyRow {
    enum tHighlight : uint8_t {
        NO_HIGHLIGHT,
        SET_MODE,        ///< the mode changes, no button is highlighted
        ON_MODE_CHANGE,  ///< the mode changes; a change highlights Button
        ALWAYS,          ///< Button is highlighted, the mode stays
    };
    enum tEffect : uint8_t {
        NOTHING,
        PROMPT_AREA,            ///< show the prompt area if it is hidden
        PROMPT_AREA_ON_CHANGE,  ///< the same, only when the mode changed
        DIAGNOSTIC,             ///< the step's resistance or signature display
        START_RUN,              ///< a run, when one is allowed
        CLOSE,                  ///< the station closes
        INSPECTION,             ///< the inspection sheet is shown until it is closed
        LEAVE,                  ///< leave the loop with Result
    };
    char Key;
    tHighlight Highlight;
    TOperatorMode Mode;
    int Button;       ///< the number of the highlighted button
    bool NeedsDebug;  ///< only with the debug option
    bool NeedsPart;   ///< waits for the part; carried out again when the part is back
    tEffect Effect;
    bool ResetFirst = false;    ///< ResetTester before leaving
    const char* LeaveBar = "";  ///< the bar shown when leaving
    uint8_t Result = 0;
};

/// One operator loop: its bar, its keys and its presence rules.
struct tLoopRules {
    enum tLayout : uint8_t { KEEP_LAYOUT, SPREAD, CENTER_AT_FRACTIONS };
    const char* Bar;
    std::vector<tKeyRow> Keys;
    tPresenceRules Presence;
    char FirstCommand;      ///< the command a loop starts with
    bool CheckPartAtEntry;  ///< a step loop reads the part's presence when it starts
    char DebugKey;          ///< the key of the bar's Debug button, shown only for some steps
    tLayout Layout;
};

/// The state one loop's presence watcher keeps; the idle loop watches with the station's
/// bConnected and CurrentMode, the step loops with their own.
struct tLoopState {
    const tLoopRules& Rules;
    bool& bConnect;
    TOperatorMode& Mode;
    tStep* Step;
    uint8_t Nibble;    ///< given to every controller exchange
    bool bBrd = true;  ///< the controller answers
};
