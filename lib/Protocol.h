// The names and numbers of the wire that the front ends, the dispatcher and the connection servers share:
// services and ports, the pipe of a session, the commands of the line dialogue, the messages of the
// public-session pool, the request variables, the session cookies, the program names and the session's page
// copy. Names only: every program that speaks the dialogue takes its words from here, and nobody spells one
// twice. docs/protocol.md describes the dialogue these words make up.
#ifndef MORVANE_LIB_PROTOCOL_H_
#define MORVANE_LIB_PROTOCOL_H_

namespace protocol {

// --- Services and connections ---

// The dispatcher's TCP service, where every login starts, and its port where the machine does not define it.
inline constexpr const char* kDispatcherService = "morvane";
inline constexpr int kDispatcherPort = 9999;
// The public-session pool's TCP service (requests of front ends, reports of connection servers) and its port.
inline constexpr const char* kPublicSessionService = "morvanep";
inline constexpr int kPublicSessionPort = 8876;
// The dispatcher's two services for the shipped front ends (CGI, plug-in, FastCGI and the pool's own logins):
// Unix sockets in the installation's folder "run", which only the servers' account can write. Every local
// account may connect; a front end sends a password only once the socket's peer has shown to be that account
// (the owner of the folder) or root, and never falls back to the TCP services, which stay for the peers that
// speak the protocol themselves.
inline constexpr const char* kDispatcherSocket = "morvaned.sock";
inline constexpr const char* kPublicSessionSocket = "morvanep.sock";
// A session's named pipe is this prefix followed by the process id of its connection server.
inline constexpr const char* kPipePrefix = "\\\\.\\PIPE\\MORVANE\\";
// The line end of the dialogue in both directions, and of the pool's messages.
inline constexpr const char* kLineEnd = "\r\n";
// A reply code above this is a refusal or a failure; up to it the step succeeded.
inline constexpr int kLastSuccessReply = 400;

// --- Commands of the line dialogue, sent by a front end to a connection server ---

// "LGIN" [environment]: starts a login with the environment named (the default one without).
inline constexpr const char* kLoginCommand = "LGIN";
// "USER" user-id password: the account of the login; each may be kNoValue.
inline constexpr const char* kUserCommand = "USER";
// Stands for a user id or password that is not given.
inline constexpr const char* kNoValue = "-";
// "SVAR" name, then a value block: one system variable.
inline constexpr const char* kSystemVariableCommand = "SVAR";
// "UVAR" name, then a value block: one user variable; a name may come more than once.
inline constexpr const char* kUserVariableCommand = "UVAR";
// Ends the variables of a login, a get or a logout; the server then answers with the page.
inline constexpr const char* kDoneCommand = "DONE";
// Asks for the error page after a refused step.
inline constexpr const char* kGetMessageCommand = "GMSG";
// "SESS" session-id [key]: names the session a get or a logout is for.
inline constexpr const char* kSessionCommand = "SESS";
// Starts a get.
inline constexpr const char* kExecuteCommand = "EXEC";
// "LGOT" [page]: starts a logout, with the page to go to after it.
inline constexpr const char* kLogoutCommand = "LGOT";
// Ends the dialogue without a page.
inline constexpr const char* kExitCommand = "EXIT";

// --- Messages of the public-session pool, one line per connection ---

// A front end's request for a free public session.
inline constexpr const char* kRequestSession = "REQUESTSESSION";
// The pool's first answer to a request: it waits in the queue.
inline constexpr const char* kQueued = "QUEUED";
// The pool's second answer: "USE" session-id, the session to use.
inline constexpr const char* kUse = "USE";
// The pool's second answer when the request is given up.
inline constexpr const char* kCancel = "CANCEL";
// A connection server's reports, each followed by its process id: free again, idle too long, ended.
inline constexpr const char* kReady = "READY";
inline constexpr const char* kBusyTimeout = "BUSYTIMEOUT";
inline constexpr const char* kTerminateSession = "TERMINATESESSION";

// --- Request variables ---

// A browser's request variable with this prefix (in any letter case) is a system variable of the rest's name.
inline constexpr const char* kRequestVariablePrefix = "WIT_";
// The system variables: the login's environment, account and the server's URL and the client's name; the
// logout's page and target; the get's template, object and content type; the io request's session, action,
// file name and content.
inline constexpr const char* kEnvironmentVariable = "env";
inline constexpr const char* kUseridVariable = "userid";
inline constexpr const char* kPasswdVariable = "passwd";
inline constexpr const char* kServerUrlVariable = "serverUrl";
inline constexpr const char* kClientNameVariable = "clientName";
// The browser's address as the web server saw it (REMOTE_ADDR), which a login's failures are counted by; a
// front end that does not send it leaves the client's name to stand for it.
inline constexpr const char* kClientAddressVariable = "clientAddress";
inline constexpr const char* kHtmlVariable = "html";
inline constexpr const char* kUrlPathVariable = "urlpath";
inline constexpr const char* kTemplateVariable = "template";
inline constexpr const char* kOidVariable = "oid";
inline constexpr const char* kCtypeVariable = "ctype";
inline constexpr const char* kSessionVariable = "sc";
inline constexpr const char* kActionVariable = "do";
inline constexpr const char* kFileNameVariable = "fn";
inline constexpr const char* kContentVariable = "content";
// What a get carries of the browser's HTTP request for a media answer (docs/protocol.md): the method when it
// is HEAD, and the range and condition header fields as they came; each only when the request has it.
inline constexpr const char* kHttpMethodVariable = "httpMethod";
inline constexpr const char* kHttpRangeVariable = "httpRange";
inline constexpr const char* kHttpIfRangeVariable = "httpIfRange";
inline constexpr const char* kHttpIfNoneMatchVariable = "httpIfNoneMatch";
inline constexpr const char* kHttpIfModifiedSinceVariable = "httpIfModifiedSince";
// The method whose answer is the header lines of the get's without the body.
inline constexpr const char* kHeadMethod = "HEAD";
// The io request's actions: write a file, delete it, read it back.
inline constexpr const char* kWriteAction = "w";
inline constexpr const char* kDeleteAction = "d";
inline constexpr const char* kCopyAction = "c";
// The environment of the public sessions.
inline constexpr const char* kPublicEnvironment = "public";

// --- Cookies ---

// The header line that sets a cookie.
inline constexpr const char* kSetCookie = "Set-Cookie: ";
// The session cookie is this name and the computer name, with the session id as its value.
inline constexpr const char* kSessionCookie = "MV_SES_ID_";
// The key cookie is this name and the computer name, with the session's key (hexadecimal) as its value.
inline constexpr const char* kKeyCookie = "MV_SES_KEY_";
// The parts that follow a cookie's value: the whole site sees it; scripts do not; it is gone at once.
inline constexpr const char* kCookiePath = "; path=/";
inline constexpr const char* kCookieHttpOnly = "; HttpOnly";
inline constexpr const char* kCookieExpired = "; Max-Age=0";

// --- Page headers ---

// The header lines that keep browsers and caches from holding a page: every page of the system's own (its
// error pages, the refusal, a template's page unless MV_CACHE is set) carries them.
inline constexpr const char* kNoCacheHeaderLines =
    "Cache-control: no-cache\r\nPragma: no-cache\r\nAge: 0\r\nExpires: Thu, 01 Dec 1994 16:00:00 GMT\r\n";

// --- Programs and files ---

// The front end's four program names, in the installation's kCgiFolder; the name selects the request.
inline constexpr const char* kLoginProgram = "zdb-login.exe";
inline constexpr const char* kGetProgram = "zdb-get.exe";
inline constexpr const char* kLogoutProgram = "zdb-logout.exe";
inline constexpr const char* kIOProgram = "zdb-io.exe";
inline constexpr const char* kCgiFolder = "cgi-bin";
// The connection server, which the dispatcher starts from the installation's folder "sbin".
inline constexpr const char* kConnectionServer = "mvconnd";
// The dispatcher, which the service wrapper starts from the installation's folder "sbin".
inline constexpr const char* kDispatcherProgram = "morvaned";
// Where the dispatcher's TCP services listen, in the installation's folder "run" beside its pid file: a line
// per service, its name, the IPv4 address and the port, with single blanks between them. For the tools and
// the peers that speak the protocol; the shipped front ends use the sockets above.
inline constexpr const char* kListenersFile = "morvaned.listeners";
// A dispatcher gives its children its process id in this environment variable, so that a child started
// after its dispatcher has died can tell.
inline constexpr const char* kDispatcherIdVariable = "MORVANE_DISPATCHER_PID";
// A dispatcher's termination event is this name and its process id: setting it stops the dispatcher.
inline constexpr const char* kTerminationEventPrefix = "Morvane_";
// A session's copy of its first page in the installation's TEMP folder: this name and the session id.
inline constexpr const char* kHomepageCopy = "morvane-homepage.";

}  // namespace protocol

#endif  // MORVANE_LIB_PROTOCOL_H_
