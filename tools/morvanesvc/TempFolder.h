// The folder of temporary files that the connection servers leave behind (copies of first pages), cleared
// when the service starts.
#ifndef MORVANE_TOOLS_MORVANESVC_TEMPFOLDER_H_
#define MORVANE_TOOLS_MORVANESVC_TEMPFOLDER_H_

#include <string>

// Deletes every entry of folder that is not a folder itself (files, links, sockets; a link is removed, not
// what it points to). Subfolders and what they hold stay; a missing folder, or an entry that cannot be
// examined or deleted, is passed over.
void deletePlainFiles(const std::string& folder);

#endif  // MORVANE_TOOLS_MORVANESVC_TEMPFOLDER_H_
