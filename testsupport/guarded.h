// A copy of some bytes that ends where readable memory ends: the page after
// its last byte can be neither read nor written, so a core that reads or
// writes one byte past the end it was given stops at once, in a release
// build as well as under AddressSanitizer, and what lies there can never be
// mistaken for the right answer.
#ifndef GUARDED_H
#define GUARDED_H

#include <cstddef>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class guarded_bytes {
public:
	guarded_bytes(const void *from, std::size_t n)
	{
		std::size_t page = page_size();
		span_ = (n + page - 1) / page * page + page;
#ifdef _WIN32
		base_ = static_cast<unsigned char *>(VirtualAlloc(nullptr, span_,
		    MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
		DWORD old;
		if (base_ == nullptr || !VirtualProtect(base_ + span_ - page, page,
		    PAGE_NOACCESS, &old))
			throw std::runtime_error("cannot lay out a guarded copy");
#else
		void *p = mmap(nullptr, span_, PROT_READ | PROT_WRITE,
		    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (p == MAP_FAILED)
			throw std::runtime_error("cannot lay out a guarded copy");
		base_ = static_cast<unsigned char *>(p);
		if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0)
			throw std::runtime_error("cannot lay out a guarded copy");
#endif
		data_ = base_ + span_ - page - n;
		if (n > 0)
			std::memcpy(data_, from, n);
	}

	guarded_bytes(const guarded_bytes &) = delete;
	guarded_bytes &operator=(const guarded_bytes &) = delete;

	~guarded_bytes()
	{
#ifdef _WIN32
		VirtualFree(base_, 0, MEM_RELEASE);
#else
		munmap(base_, span_);
#endif
	}

	const char *chars() const { return reinterpret_cast<const char *>(data_); }
	const unsigned char *bytes() const { return data_; }

private:
	static std::size_t page_size()
	{
#ifdef _WIN32
		SYSTEM_INFO si;
		GetSystemInfo(&si);
		return si.dwPageSize;
#else
		return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
	}

	unsigned char *base_ = nullptr;
	unsigned char *data_ = nullptr;
	std::size_t span_ = 0;
};

#endif
