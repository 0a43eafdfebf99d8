-- The station's test database: every table and column the station reads or writes.
-- Column names carry their kind in the first letter: I/i integer, S/s text, F logical (0 or 1),
-- N/n number. SQLite matches table and column names without regard to case; the station's
-- statements rely on that (I_Function_ID, i_Function_ID and i_function_ID are one column).
-- The station writes only tSelect and tSelectOld and never creates, alters or drops a table.

-- Station options: only the first row is read.
CREATE TABLE tOptions (
  I_TestOptions_U_FailDelay INTEGER NOT NULL DEFAULT 0,  -- seconds
  I_TestOptions_U_Duration  INTEGER NOT NULL DEFAULT 0,  -- milliseconds: settle time of comparisons
  F_TestOptions_U_Options   INTEGER NOT NULL DEFAULT 0,  -- a part failure opens the repeat/skip/abort loop
  F_TestOptions_U_OnFail    INTEGER NOT NULL DEFAULT 0,  -- a failed function ends the run
  F_TestOptions_U_Inspect   INTEGER NOT NULL DEFAULT 0,  -- inspection sheet
  F_TestOptions_U_Debug     INTEGER NOT NULL DEFAULT 0,  -- debug and instruction buttons
  I_TestOptions_U_Stamp     INTEGER NOT NULL DEFAULT 0,  -- stamp signal in ms, 0 = no stamping
  F_TestOptions_U_Change    INTEGER NOT NULL DEFAULT 0,  -- change-over button
  F_TestOptions_U_Beep      INTEGER NOT NULL DEFAULT 0,  -- a failed run beeps
  TextStartPosition         INTEGER NOT NULL DEFAULT 0,  -- characters ahead of the test name in a scan
  TextLength                INTEGER NOT NULL DEFAULT 0,  -- length of the test name in a scan
  AutoRunTest               INTEGER NOT NULL DEFAULT 0,
  RestoreSelection          INTEGER NOT NULL DEFAULT 0,  -- keep the selection between runs
  PulseDuration             INTEGER NOT NULL DEFAULT 0,  -- selection pulse in ms
  TTLAbort                  INTEGER NOT NULL DEFAULT 0,
  V24Abort                  INTEGER NOT NULL DEFAULT 0,
  RunTestST                 INTEGER NOT NULL DEFAULT 0,  -- stand-alone mode
  BypassSignatureTest       INTEGER NOT NULL DEFAULT 0,
  TTLBit8 INTEGER NOT NULL DEFAULT 0, TTLBit7 INTEGER NOT NULL DEFAULT 0,
  TTLBit6 INTEGER NOT NULL DEFAULT 0, TTLBit5 INTEGER NOT NULL DEFAULT 0,
  TTLBit4 INTEGER NOT NULL DEFAULT 0, TTLBit3 INTEGER NOT NULL DEFAULT 0,
  TTLBit2 INTEGER NOT NULL DEFAULT 0, TTLBit1 INTEGER NOT NULL DEFAULT 0,
  V24Bit8 INTEGER NOT NULL DEFAULT 0, V24Bit7 INTEGER NOT NULL DEFAULT 0,
  V24Bit6 INTEGER NOT NULL DEFAULT 0, V24Bit5 INTEGER NOT NULL DEFAULT 0,
  V24Bit4 INTEGER NOT NULL DEFAULT 0, V24Bit3 INTEGER NOT NULL DEFAULT 0,
  V24Bit2 INTEGER NOT NULL DEFAULT 0, V24Bit1 INTEGER NOT NULL DEFAULT 0
);

-- Default (signature) voltage per channel; only the set with i_Default_ID 1 is read.
CREATE TABLE tBoard (
  i_Default_ID        INTEGER NOT NULL,
  i_default_U_Channel INTEGER NOT NULL,  -- 0 to 48
  n_default_U_default REAL    NOT NULL   -- volts
);

CREATE TABLE tConnect (
  i_Connector_ID          INTEGER PRIMARY KEY,
  i_connector_U_PinNumber INTEGER NOT NULL  -- becomes the station's channel count
);

CREATE TABLE tPart (
  i_Part_ID      INTEGER PRIMARY KEY,
  i_Connector_ID INTEGER NOT NULL,
  s_Part_U_Name  TEXT    NOT NULL DEFAULT ''
);

-- One cavity per channel of a connector; its name is shown as the channel's ID.
CREATE TABLE tCavity (
  i_Connector_ID     INTEGER NOT NULL,
  i_Cavity_s_Channel INTEGER NOT NULL,
  s_Cavity_u_Name    TEXT    NOT NULL DEFAULT ''
);

-- One circuit per channel of a part.
CREATE TABLE tCircuit (
  i_part_ID           INTEGER NOT NULL,
  i_Circuit_U_Channel INTEGER NOT NULL,
  s_Circuit_U_ID      TEXT    NOT NULL DEFAULT '',
  s_Circuit_U_Notes   TEXT    NOT NULL DEFAULT ''
);

-- The palette: hexadecimal colour values without prefix, red in the lowest byte.
CREATE TABLE tColor (
  s_Color_U_Value TEXT NOT NULL
);

CREATE TABLE tColumn (
  i_Column_ID     INTEGER PRIMARY KEY,
  s_Column_U_Name TEXT    NOT NULL DEFAULT ''
);

CREATE TABLE tTest (
  I_Test_ID        INTEGER PRIMARY KEY,
  S_Test_U_Name    TEXT    NOT NULL DEFAULT '',
  I_Column_ID      INTEGER NOT NULL,           -- the test's department (tColumn)
  F_Test_U_Deleted INTEGER NOT NULL DEFAULT 0  -- a deleted test is never found
);

-- Which functions make up which test.
CREATE TABLE tXTstFnc (
  I_Test_ID     INTEGER NOT NULL,
  I_Function_ID INTEGER NOT NULL
);

CREATE TABLE tFncType (
  I_FunctionType_ID      INTEGER PRIMARY KEY,
  I_FunctionType_U_Order INTEGER NOT NULL DEFAULT 0,  -- run order of functions of this type
  s_FunctionType_U_Name  TEXT    NOT NULL DEFAULT ''
);

CREATE TABLE tFunc (
  I_Function_ID     INTEGER PRIMARY KEY,
  I_FunctionType_ID INTEGER NOT NULL,
  I_Part_ID         INTEGER NOT NULL
);

-- Compiled steps of a function, in the order of i_Compiled_U_State.
CREATE TABLE tCompile (
  i_Function_ID           INTEGER NOT NULL,
  i_Compiled_U_State      INTEGER NOT NULL,
  I_Compiled_U_Type       INTEGER NOT NULL DEFAULT 0,
  S_Compiled_U_Prompt     TEXT    NOT NULL DEFAULT '',
  S_Compiled_U_Command    TEXT    NOT NULL DEFAULT '',
  I_Compiled_U_Resistance INTEGER NOT NULL DEFAULT 0,
  I_Compiled_U_Time       INTEGER NOT NULL DEFAULT 0,
  I_Compiled_U_Recon      INTEGER NOT NULL DEFAULT 0,
  I_Compiled_U_DropOut    INTEGER NOT NULL DEFAULT 0,
  I_Compiled_U_Percent    INTEGER NOT NULL DEFAULT 0,
  I_Compiled_U_OnPass     INTEGER NOT NULL DEFAULT 0,
  I_Compiled_U_OnFail     INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX tCompile_Function ON tCompile (i_Function_ID, i_Compiled_U_State);

-- What the operator is to do when a step holds, by function and step state; optional: a
-- database without this table loads its steps without instructions.
CREATE TABLE tInstruction (
  i_Function_ID        INTEGER NOT NULL,
  i_Compiled_U_State   INTEGER NOT NULL,
  s_Instruction_U_Text TEXT    NOT NULL DEFAULT ''
);

-- The selection: one row per selected function. The station inserts by position, so the six
-- columns keep this order. I_Column_ID holds the selected test's ID, I_Program_ID its department.
CREATE TABLE tSelect (
  I_Function_ID      INTEGER NOT NULL,
  I_Column_ID        INTEGER NOT NULL,
  I_Part_ID          INTEGER NOT NULL,
  I_Selected_U_Order SMALLINT NOT NULL,  -- 16-bit
  I_Program_ID       INTEGER NOT NULL,
  I_Library_ID       INTEGER NOT NULL DEFAULT 0
);

-- The backup of the selection, same columns in the same order.
CREATE TABLE tSelectOld (
  I_Function_ID      INTEGER NOT NULL,
  I_Column_ID        INTEGER NOT NULL,
  I_Part_ID          INTEGER NOT NULL,
  I_Selected_U_Order SMALLINT NOT NULL,
  I_Program_ID       INTEGER NOT NULL,
  I_Library_ID       INTEGER NOT NULL DEFAULT 0
);
