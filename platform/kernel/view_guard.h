// Keeps a file that shrinks under a mapped view from killing the process (internal to the
// kernel). A page of a file view that lies past the file's end when it is touched raises SIGBUS;
// for the views registered here the handler puts a page of zeros in its place, the access goes on
// and the view is marked as cut short. Faults anywhere else go on to the handler that was there
// before (a sanitizer's, or the default action).
#pragma once

#include <cstddef>

// Registers the mapped range [base, base + length) with the protection it was mapped with;
// installs the handler on first use. Returns the slot to pass to the calls below, or -1 when the
// table is full.
int HostGuardView(void* base, std::size_t length, int protection);

// Forgets a slot before its range is unmapped.
void HostUnguardView(int slot);

// Whether the handler put zeros in place of a page of the slot's range.
bool HostGuardedViewCut(int slot);
