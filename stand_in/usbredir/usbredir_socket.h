// usbredir_camera's socket path: checked at start, before anything is
// written; listened on under a name of its own and renamed into place, so
// that the path appears once it takes connections; removed at the end only
// while it is still this camera's. A path another camera listens on is never
// touched. Cameras placing or removing a socket at the same path take turns
// on the path's own lock, PATH.lock, beside it while one of them holds it,
// so that none removes a socket another has just put there.
#pragma once

#include <string>
#include <sys/types.h>

#include "camera_options.h"

// The camera's listening socket and the file it put at the path.
struct usbredir_socket {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Whether the camera can listen at path: in a folder that is there, with
// nothing at the path (or at its temporary name) but a socket no one
// listens on, nothing at PATH.lock but a regular file, short enough for a
// unix socket's address. 0, or -1 after one
// line: a wrong invocation (status 2).
int usbredir_socket_check(const std::string &path);

// Whether the camera's log and ready file are apart from the socket and its
// temporary name: 0, or -1 after one line (status 2).
int usbredir_socket_apart(const std::string &path, const camera_options &opts);

// Listens at path, replacing a socket no one listens on: 0 with *sock, or
// -1 after a message.
int usbredir_socket_listen(const std::string &path, usbredir_socket *sock);

// Closes the socket, and removes the path while it is still this socket's.
void usbredir_socket_close(const std::string &path, usbredir_socket *sock);
