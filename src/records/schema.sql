-- The empty record database that every month file starts as.
-- Column order matters: the viewers read columns by position.
-- Dates are stored as 'YYYY-MM-DD' text and times as 'HH:MM:SS' text, so
-- they sort as text and read back exactly; readings are REAL holding the
-- exact value of a single-precision float.
CREATE TABLE EventRecord (
    Edate  TEXT,
    Etime  TEXT,
    event  TEXT,
    Eindex INTEGER
);

CREATE TABLE DataRecord (
    Ddate   TEXT,
    Dtime   TEXT,
    invol   REAL,
    outvol  REAL,
    freq    REAL,
    "Load"  REAL,
    battery REAL,
    Temp    REAL
);
