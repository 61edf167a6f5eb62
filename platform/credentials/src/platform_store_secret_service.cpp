// The platform store on Linux and the BSDs: the Secret Service.

#include "credentials/credential_store.hpp"
#include "credentials/secret_service_store.hpp"

namespace credentials {

std::unique_ptr<CredentialStore> make_platform_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace credentials
