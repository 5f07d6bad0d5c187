// Adding a finding: for the parts of the disk core only.
#ifndef DISKFIND_H
#define DISKFIND_H

#include <cstdio>

#include "media/disk/disk.h"

// The last note in the list, to give its room to a fault; FINDINGS_MAX
// when there is none.
inline std::size_t
last_note(const disk_findings &found)
{
	for (std::size_t i = found.count; i > 0; i--)
		if (found.list[i - 1].severity == finding_severity::note)
			return i - 1;
	return FINDINGS_MAX;
}

// Formats the one-line text of a finding into the list. The list has room
// for every finding an image can give; were it full all the same, a fault
// takes the place of a note, and what has no place is counted.
template <typename... Args>
void
add_finding(disk_findings &found, finding_kind kind, finding_severity severity,
    const char *format, Args... args)
{
	std::size_t at = found.count;

	if (severity == finding_severity::fault)
		found.faults++;
	if (at == FINDINGS_MAX) {
		found.dropped++;
		if (severity == finding_severity::note ||
		    (at = last_note(found)) == FINDINGS_MAX)
			return;
	} else {
		found.count++;
	}
	finding &f = found.list[at];
	f.kind = kind;
	f.severity = severity;
	std::snprintf(f.text, sizeof f.text, format, args...);
}

#endif
