// Adding a finding: for the parts of the disk core only.
#ifndef DISKFIND_H
#define DISKFIND_H

#include <cstdio>

#include "media/disk.h"

// Formats the one-line text of a finding into the list; past its room the
// finding is only counted.
template <typename... Args>
void
add_finding(disk_findings &found, finding_kind kind, finding_severity severity,
    const char *format, Args... args)
{
	if (severity == finding_severity::fault)
		found.faults++;
	if (found.count == FINDINGS_MAX) {
		found.dropped++;
		return;
	}
	finding &f = found.list[found.count++];
	f.kind = kind;
	f.severity = severity;
	std::snprintf(f.text, sizeof f.text, format, args...);
}

#endif
