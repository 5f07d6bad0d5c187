// The files the process has read, by identity.
#include "io/fileid.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "io/fileio.h"

namespace {

struct file_id {
	unsigned long long device, index;
};

file_id inputs[FILEID_MAX];
unsigned ninputs;

#ifdef _WIN32
bool
id_of_handle(HANDLE h, file_id &id)
{
	BY_HANDLE_FILE_INFORMATION info;

	if (h == INVALID_HANDLE_VALUE || GetFileInformationByHandle(h, &info) == 0)
		return false;
	id.device = info.dwVolumeSerialNumber;
	id.index = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 |
	    info.nFileIndexLow;
	return true;
}

bool
id_of_fd(int fd, file_id &id)
{
	return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), id);
}

bool
id_of_path(const char *path, file_id &id)
{
	// Opened for no access at all, which is allowed whatever the file's
	// sharing; a folder needs the backup flag to be opened.
	HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
	    FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
	    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	bool known = id_of_handle(h, id);

	if (h != INVALID_HANDLE_VALUE)
		CloseHandle(h);
	return known;
}
#else
file_id
id_of_stat(const struct stat &st)
{
	return {static_cast<unsigned long long>(st.st_dev),
	    static_cast<unsigned long long>(st.st_ino)};
}

bool
id_of_fd(int fd, file_id &id)
{
	struct stat st {};

	if (fstat(fd, &st) != 0)
		return false;
	id = id_of_stat(st);
	return true;
}

// Only a regular file can be written over: a device or a pipe read and
// written in one run (/dev/null both ways) loses nothing.
bool
is_regular_fd(int fd)
{
	struct stat st {};

	return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool
id_of_path(const char *path, file_id &id)
{
	struct stat st {};

	if (stat(path, &st) != 0)
		return false;
	id = id_of_stat(st);
	return true;
}
#endif

bool
recorded(const file_id &id)
{
	for (unsigned i = 0; i < ninputs; i++)
		if (inputs[i].device == id.device && inputs[i].index == id.index)
			return true;
	return false;
}

} // namespace

bool
fileid_record_input(std::FILE *fp)
{
	file_id id{};

	int fd = descriptor(fp);

#ifndef _WIN32
	if (!is_regular_fd(fd))
		return true;
#endif
	if (!id_of_fd(fd, id) || recorded(id))
		return true;
	if (ninputs == FILEID_MAX)
		return false;
	inputs[ninputs++] = id;
	return true;
}

bool
fileid_is_input(const char *path)
{
	file_id id{};

	return id_of_path(path, id) && recorded(id);
}

bool
fileid_is_input_fd(int fd)
{
	file_id id{};

	return id_of_fd(fd, id) && recorded(id);
}
