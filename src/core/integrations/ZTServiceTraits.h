#pragma once

enum class ZTAuthenticationType : int {
    none = 0,
    usernamePassword = 1,
    apiToken = 2,
    usernameAPIToken = 3,
    usernamePasswordAPIToken = 4,
    oAuth2 = 5,
    other = 6,
};

enum class ZTSSLSupport : int {
    // No SSL checkbox; the scheme follows isSSLEnabled().
    none = 0,
    // Always https; no checkbox.
    mandatory = 1,
    // The setup form offers the SSL checkbox.
    optional = 2,
};

// How finely a service takes an amount of time, as its request writes it: in
// steps of `seconds`, a part step either rounded to the nearest (half a step up)
// or dropped. Whole hours with two decimals are steps of 36 s to the nearest;
// whole minutes are steps of 60 s, the rest dropped.
struct ZTTimeResolution {
    unsigned long long seconds = 1;
    bool toNearest = false;

    // The fewest seconds the service receives as more than nothing.
    constexpr unsigned long long smallestAmount() const
    {
        return toNearest ? seconds - seconds / 2 : seconds;
    }

    static constexpr ZTTimeResolution hundredthsOfAnHour() { return {36, true}; }
    static constexpr ZTTimeResolution tenthsOfAnHour() { return {360, true}; }
    static constexpr ZTTimeResolution wholeMinutes() { return {60, false}; }
};

// What a service says of itself once, at its registration: constants only, so the
// table is built at compile time. The base classes answer their getters from it;
// a field left out keeps the default shown here. Texts are UTF-8 English; the
// shown ones (labels, notes) go through ZTLocalized.
struct ZTServiceTraits {
    ZTAuthenticationType authenticationType = ZTAuthenticationType::none;
    ZTSSLSupport SSLSupport = ZTSSLSupport::none;
    // The host the service fixes; none lets the user type one.
    const char *hardcodedAddress = nullptr;
    // What the empty address field shows; none: the fixed host, or a generic hint.
    const char *addressPlaceholder = nullptr;
    // The caption of the user name field; none: "Username".
    const char *usernameLabel = nullptr;
    // The extra form under the credential form, by name.
    const char *setupForm = nullptr;
    // What the load leaves out for having nothing to book time on.
    const char *unlistedProjectsNote = nullptr;
    bool canPostEmptyTitle = true;
    bool canPostTime = true;
    // Whether it has a service to load its projects from.
    bool canSynchronize = true;
    // How finely its post takes the time; the default takes every second.
    ZTTimeResolution postedTimeResolution = {};

    // The common note of a load that lists only projects with tasks.
    static constexpr const char *projectsWithoutTasksNote =
        "Projects without tasks are not listed.";
};
