/* The client interface of the Morvane object database.
 *
 * A program reaches the database only through these functions: it opens a session with an account, runs ZST
 * statement texts in it (see docs/zst.md for what the interpreter takes), reads session variables back
 * through value holders, walks collections with scans, and streams multimedia objects in pieces.
 *
 * Conventions that hold for every function below:
 * - Results are int, 0 = success, unless a function says otherwise. Failures return one of the ZDB_E_* codes
 *   (all of them 100 or more, so they never collide with the 1, 2 and 3 that some functions use as answers).
 * - After a failure of a function that takes a session, zdbGetError on that session gives the code and a text
 * that says what went wrong. A call that takes a session clears the session's error first; a successful call
 * leaves code 0 and an empty text behind.
 * - Texts are 8-bit and NUL-terminated. Texts passed in are only read and are not kept after the call
 * returns.
 * - A session is used by one thread at a time; different sessions may be used by different threads at once.
 *   Value holders and scans belong to the caller, who frees them with zdbFreeData and zdbScanClose.
 */
#ifndef MORVANE_ZDB_INCLUDE_ZDBCLIENT_H
#define MORVANE_ZDB_INCLUDE_ZDBCLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* An open database session: one account logged into one database, with its session variables and its
 * transaction. Created by zdbSesStart, destroyed by zdbSesEnd. */
typedef struct zdbSession zdbSession;

/* A value holder: receives a copy of a session variable (zdbGetVar) or of a collection element (zdbScanNext),
 * and carries the state of a multimedia transfer (zdbGetMMData). Created by zdbAllocData, destroyed by
 * zdbFreeData. A holder does not depend on the session it was filled from: it may be freed before or after
 * that session ends. */
typedef struct zdbData zdbData;

/* A scan over the elements of a collection variable (List<String> or String set). Created by zdbScanOpen,
 * destroyed by zdbScanClose. A scan walks the collection as it was when the scan was opened, even when the
 * variable is assigned or undefined meanwhile. */
typedef struct zdbScan zdbScan;

/* Value types reported by zdbGetType. */
enum {
  ZDB_TYPE_NIL = 0,        /* the variable holds NIL (also a declared variable that was never assigned) */
  ZDB_TYPE_INTEGER = 1,    /* Integer: read with zdbGetInt */
  ZDB_TYPE_STRING = 2,     /* String: read with zdbGetStr */
  ZDB_TYPE_STRINGSET = 3,  /* String set: walk with a scan */
  ZDB_TYPE_BOOLEAN = 4,    /* Boolean: read with zdbGetBool */
  ZDB_TYPE_STRINGLIST = 5, /* List<String>: walk with a scan */
  ZDB_TYPE_OBJECT = 6      /* an object of a class: zdbGetStr gives its reference; zdbGetMMData reads media */
};

/* Answers of zdbScanNext and zdbGetMMData besides 0. */
enum {
  ZDB_NO_MORE = 1, /* zdbScanNext: no more elements. zdbGetMMData next: this piece is the last one. */
};

/* Modes of zdbGetMMData. */
enum {
  ZDBMMSTART = 1, /* begin a transfer */
  ZDBMMNEXT = 2,  /* deliver the next piece */
  ZDBMMSTOP = 3   /* end the transfer and release what it holds */
};

/* The largest piece zdbGetMMData delivers, whatever buffer size is given. */
enum { ZDB_MM_PIECE = 4096 };

/* A buffer of this many bytes holds any entity tag of zdbGetMMValidators with its NUL. */
enum { ZDB_ETAG_SIZE = 64 };

/* Error codes. zdbGetError gives the same code together with its text. */
enum {
  ZDB_E_ARGUMENT = 100,  /* a null pointer, a bad size or flag, an unknown mode */
  ZDB_E_CONFIG = 101,    /* the database environment file is missing, unreadable or incomplete */
  ZDB_E_OPEN = 102,      /* the database cannot be opened, or is not a Morvane database of a known version */
  ZDB_E_ACCOUNT = 103,   /* zdbSesStart: unknown user or wrong password (the text does not say which) */
  ZDB_E_SYNTAX = 104,    /* a statement text that the interpreter does not understand */
  ZDB_E_NAME = 105,      /* an unknown or already declared variable, an unknown method or attribute name */
  ZDB_E_TYPE = 106,      /* a value of the wrong type, or a collection or object where another was expected */
  ZDB_E_NOT_FOUND = 107, /* a template or an object that does not exist, or an object without media data */
  ZDB_E_TRANSACTION = 108, /* a transaction statement out of place: none open, one already open, read-only */
  ZDB_E_TEMPLATE = 109,    /* a template that does not compile or cannot be rendered */
  ZDB_E_STORE = 110, /* the store failed (disk, lock wait exhausted, corruption); the text has details */
  ZDB_E_STATE = 111  /* calls in the wrong order, such as a media read that was not started */
};

/* Opens a session.
 * session: receives the new session on success and NULL on failure.
 * connectionName: the database name, "::" and a suffix (for instance "shop::Zandrel/Zandrel"); the database
 * name is the part before the first "::" (the whole text when there is none). When the database environment
 * file has a "name" setting, the database name must equal it. user, password: the account; both must match an
 * account of the database (see mvdb user add). dbenvfile: path of the database environment file: "name =
 * value" lines with backend = sqlite and path = FILE (a relative FILE is taken from the folder of the
 * environment file), or backend = postgresql and conninfo = libpq's keyword form without user or password
 * (the session is then a connection of its own with this account, and the server checks the password).
 * Optional: busytimeout = SECONDS (default 30), how long a statement waits for another session's lock before
 * it fails. Returns 0, or an error code. On failure there is no session;
 * zdbGetError(NULL, ...) on the same thread gives the reason. A refused account always gives ZDB_E_ACCOUNT
 * with the same text. */
int zdbSesStart(zdbSession** session, const char* connectionName, const char* user, const char* password,
                const char* dbenvfile);

/* Sets how long the PostgreSQL sessions that this process starts from now on wait for their server, in
 * seconds: connectSeconds for a connection and its login, statementSeconds for the answer to one statement.
 * The process keeps these deadlines itself, since a server that has stopped answering or a network that drops
 * packets keeps none: past the first, zdbSesStart fails with ZDB_E_OPEN; past the second, the call fails with
 * ZDB_E_STORE and the session's connection is dropped, so that every later call of the session fails at once.
 * Defaults 10 and 60. Returns 0, or ZDB_E_ARGUMENT for a value outside 1 to 86400. */
int zdbSetNetworkDeadlines(int connectSeconds, int statementSeconds);

/* Brackets every password check that a zdbSesStart of this process makes on this machine (the hashing of an
 * account that the database keeps itself, as SQLite's are) with enter(context) and leave(context), so that a
 * caller can bound how many run at once. A check that the database server makes (PostgreSQL) is not
 * bracketed: nothing the caller holds waits on a network. NULL for both ends the bracketing. Returns 0, or
 * ZDB_E_ARGUMENT when only one of enter and leave is NULL. */
int zdbSetPasswordCheckBrackets(void (*enter)(void* context), void (*leave)(void* context), void* context);

/* Ends a session: rolls back a transaction that is still open, drops every session variable and frees the
 * session. The session must not be used afterwards. Returns 0 (ZDB_E_ARGUMENT for a null session). */
int zdbSesEnd(zdbSession* session);

/* Runs a statement text: one or more statements separated by ";" (see docs/zst.md).
 * flags, reserved: must be 0.
 * Returns 0 when every statement ran. When one fails, the whole text changes nothing (neither session
 * variables nor stored objects nor the transaction state) and the error code is returned. */
int zdbExecZST(zdbSession* session, const char* statements, int flags, int reserved);

/* Returns a fresh, empty value holder (type ZDB_TYPE_NIL), or NULL when memory is exhausted. */
zdbData* zdbAllocData(void);

/* Frees a value holder and anything it still holds, an unfinished media transfer included. NULL is accepted.
 * Returns 0. */
int zdbFreeData(zdbData* data);

/* Copies the value of the session variable named name into data (replacing what data held and ending a media
 * transfer it carried). Returns 0, or ZDB_E_NAME when there is no such variable. */
int zdbGetVar(zdbSession* session, const char* name, zdbData* data);

/* Returns the type of the value in data: one of ZDB_TYPE_*. */
int zdbGetType(const zdbData* data);

/* Returns the Integer in data; 0 when data holds no Integer. */
int zdbGetInt(const zdbData* data);

/* Returns the Boolean in data: 1 for true, 0 for false and when data holds no Boolean. */
int zdbGetBool(const zdbData* data);

/* Returns the text in data: a String's text, or an object's reference ("Shop::Product::p42"); NULL for any
 * other value. The text belongs to data and stays valid until data is filled again or freed. */
const char* zdbGetStr(const zdbData* data);

/* Opens a scan over the collection variable named name (List<String> or String set).
 * scan: receives the new scan. flags: must be 0.
 * Returns 0, ZDB_E_NAME for an unknown variable, ZDB_E_TYPE for a variable that is no collection. A NIL
 * collection gives a scan without elements. */
int zdbScanOpen(zdbSession* session, const char* name, zdbScan** scan, int flags);

/* Puts the next element of the scan into data as a String.
 * Returns 0 with the element in data, ZDB_NO_MORE (1) when every element has been delivered, or an error
 * code. */
int zdbScanNext(zdbSession* session, zdbScan* scan, zdbData* data);

/* Frees a scan. NULL is accepted. */
void zdbScanClose(zdbSession* session, zdbScan* scan);

/* Streams the bytes of the multimedia object held in data (an object value taken with zdbGetVar), straight
 * from the store and never whole in memory. The transfer's state lives in data. buffer, size: where a piece
 * goes; at most min(size, ZDB_MM_PIECE) bytes are delivered per call. length: receives the number of bytes
 * placed in buffer. mode: ZDBMMSTART opens the transfer and delivers no bytes (length 0); ZDBMMNEXT delivers
 * the next piece; ZDBMMSTOP ends the transfer (also one that is not finished) and delivers no bytes.
 * transferred: when not NULL, receives the number of bytes delivered so far in this transfer.
 * Results of ZDBMMNEXT: 0 with length > 0 when more bytes follow, ZDB_NO_MORE (1) with the last length bytes
 *   (possibly none) when the object is finished, 0 with length 0 when asked again after the end; or an error.
 * Other modes return 0 or an error: ZDB_E_TYPE when data holds no object, ZDB_E_NOT_FOUND when the object
 * holds no media data, ZDB_E_STATE for ZDBMMNEXT without a started transfer. */
int zdbGetMMData(zdbSession* session, zdbData* data, char* buffer, int size, int* length, int mode,
                 long* transferred);

/* The size in bytes of the multimedia object whose transfer has been started on data (ZDBMMSTART), so that
 * an answer can announce its length before the first byte. size: receives it. Returns 0, ZDB_E_ARGUMENT
 * without data or size, or ZDB_E_STATE when no transfer has been started on data. */
int zdbGetMMSize(zdbSession* session, zdbData* data, long* size);

/* The file of this machine that holds the database of a database environment file (its SQLite file), for a
 * check of who may write it; an empty text for a database on a server (PostgreSQL).
 * buffer, size: receives the absolute path, cut and NUL-terminated as by zdbGetError; needed: its full
 * length. Returns 0, ZDB_E_ARGUMENT for a null pointer or a size below 1, ZDB_E_CONFIG when the file cannot
 * be read or is incomplete. */
int zdbDatabaseFile(const char* dbenvfile, char* buffer, int size, int* needed);

/* Narrows the transfer started on data (ZDBMMSTART, before any ZDBMMNEXT) to the length bytes from offset
 * first: ZDBMMNEXT then delivers those and ends with ZDB_NO_MORE after the last of them (at once for length
 * 0), and transferred counts from first. The store is read from the stored piece that holds first on, never
 * the bytes before it. Returns 0, ZDB_E_STATE without a started transfer or after bytes were delivered,
 * ZDB_E_ARGUMENT for a stretch that does not lie inside the object. */
int zdbSetMMRange(zdbSession* session, zdbData* data, long first, long length);

/* The validators of the object whose transfer has been started on data: etag receives its strong entity tag
 * with its quotes (the same for the same bytes), cut to size - 1 bytes and NUL-terminated; modified
 * receives when the bytes were stored, in seconds since the epoch. An object stored before the store kept
 * validators has neither: an empty etag and modified 0. ZDB_ETAG_SIZE bytes hold any etag. Returns 0,
 * ZDB_E_ARGUMENT for a null pointer or a size below 1, ZDB_E_STATE without a started transfer. */
int zdbGetMMValidators(zdbSession* session, zdbData* data, char* etag, int size, long* modified);

/* How many multimedia objects the session's account can read (objects), and how many of them public sessions
 * may send (publicObjects), for a check of what visitors get. Returns 0, ZDB_E_ARGUMENT for a null pointer,
 * ZDB_E_STORE when the store cannot be read. */
int zdbCountMedia(zdbSession* session, long* objects, long* publicObjects);

/* Reports the last error of the session.
 * session: the session, or NULL for the last failed zdbSesStart of the calling thread.
 * code: receives the error code (0 when the last call succeeded).
 * buffer, size: receives the text, cut to size - 1 bytes and NUL-terminated; size must be at least 1.
 * needed: receives the full length of the text (without the NUL), so a caller can probe with a 1-byte buffer
 *   and call again with needed + 1 bytes.
 * Returns 0, or ZDB_E_ARGUMENT for a null pointer or a size below 1. */
int zdbGetError(zdbSession* session, int* code, char* buffer, int size, int* needed);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_ZDB_INCLUDE_ZDBCLIENT_H */
