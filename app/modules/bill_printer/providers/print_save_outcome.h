#pragma once

// What a change of the print profile became. The device's own copy is written in every case but
// `refused`; only the owner's change reaches the store's copy.
enum class PrintSaveOutcome {
    storedForStore,    // the store's copy holds it too
    deviceOnly,        // kept on this device: the user may not write the store's copy (or no store)
    storeWriteFailed,  // the store's copy could not be written; this device keeps the change
    refused,           // the user may not make this change: nothing changed
};
