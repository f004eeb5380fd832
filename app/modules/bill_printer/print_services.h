#pragma once

class SupabaseClient;
class Preferences;
class CredentialStore;

// The services the printing engine reaches the back end and this device's storage through;
// the owner of the application's services hands them in.
struct PrintServices {
    SupabaseClient *client;  // none: the back end cannot be asked
    Preferences &preferences;
    CredentialStore &credentials;
};
