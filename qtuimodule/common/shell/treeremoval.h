#pragma once

#include <QString>

namespace QtUI {

// Removals of what the client wrote, which never go through a link: a link is removed itself,
// never what it points at, and a folder is emptied through descriptors opened without following
// links, so a link put anywhere inside it (or swapped in while it is removed) is removed as a
// link. False with the system's reason for the first entry that could not be removed.

// Folders nested deeper than this are not descended (the client writes one level); the removal
// then fails with a reason that says so.
constexpr int kMaxRemovalDepth = 64;

// Removes the entry at path: a file or a link is unlinked, a folder is removed with everything
// below it. Nothing at path counts as removed. Links in the path above the entry are followed
// as any path is; the entry itself never.
bool removeTree(const QString& path, QString* reason = nullptr);

// The same for the entry called name inside the open folder dirFd.
bool removeTreeAt(int dirFd, const QByteArray& name, QString* reason = nullptr);

// Empties the open folder fd (opened by the caller, for instance to hold a lock on it) without
// following a link; the folder itself stays.
bool removeContents(int fd, QString* reason = nullptr);

}  // namespace QtUI
