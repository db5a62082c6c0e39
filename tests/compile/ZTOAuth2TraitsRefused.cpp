// Built by a test that expects it not to compile: an OAuth2 service whose
// registration declares what its base answers for it.
#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

class ZTRefusedTraitsIntegration : public ZTOAuth2BasedIntegration {
public:
    ZT_INTEGRATION_CLASS(ZTRefusedTraitsIntegration, "com.quorvane.vek.refused", "Refused")
    using ZTOAuth2BasedIntegration::ZTOAuth2BasedIntegration;
};

#if defined(VEK_DECLARES_SSL_SUPPORT)
ZT_INTEGRATION_TRAITS(ZTRefusedTraitsIntegration, .SSLSupport = ZTSSLSupport::optional)
#elif defined(VEK_DECLARES_AUTHENTICATION_TYPE)
ZT_INTEGRATION_TRAITS(
    ZTRefusedTraitsIntegration, .authenticationType = ZTAuthenticationType::apiToken)
#else
ZT_INTEGRATION_TRAITS(ZTRefusedTraitsIntegration, .hardcodedAddress = "app.example.com")
#endif
