/*
 * Answers read, write and delete requests from the app by running a chain of asynchronous
 * libsecret calls. HandleCall checks the arguments and packs them into an Operation, which travels
 * as user data through OnService, OnDefaultCollection and, for a locked keyring, OnUnlocked to
 * Proceed. From there a write ends in OnStored, a read in OnSearched and AnswerRead, and a delete
 * in OnSearched or, once the search has found nothing locked, OnCleared. Each callback takes the
 * Operation back before anything else, so a return after answering also frees it.
 */
#include "embedder/plugins/secure_storage_plugin.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "embedder/method_channel.h"
#include "embedder/plugin_channels.h"

namespace embedder::plugins {
namespace {

// Built once on the first call and kept for the rest of the process, so the pointer stays valid
// for asynchronous calls. Zero-filling leaves the slots after "key" without a name, which ends the
// attribute list. The schema name takes part in matching, so changing it would hide the items
// already stored.
const SecretSchema* StorageSchema() {
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "com.quendril.vornvpn.SecureStorage";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

enum class Action { kRead, kWrite, kDelete };

// One request on its way through the asynchronous libsecret calls; each step takes ownership
// from the previous one, and the call is answered exactly once at the end of the chain.
struct Operation {
    Action action;
    std::string key;
    std::string value;
    std::shared_ptr<MethodCall> call;
    // Both pointers are owned. `attributes` is set before the first step, while `service` stays
    // null until OnService, so the destructor has to cope with either being null.
    SecretService* service = nullptr;
    GHashTable* attributes = nullptr;

    ~Operation() {
        g_clear_object(&service);
        g_clear_pointer(&attributes, g_hash_table_unref);
    }

    // Accepts a null error, since a failed step need not have set one.
    void Fail(const GError* error) const {
        call->RespondError(kSecureStorageError,
                           error != nullptr ? error->message : "unknown error");
    }

    void FailLocked() const { call->RespondError(kSecureStorageLocked, "The keyring is locked"); }
};

using OperationPtr = std::unique_ptr<Operation>;

// Undoes the op.release() that passed the Operation to libsecret. Each callback must do this
// exactly once: skipping it leaks the call, and doing it twice frees it twice.
OperationPtr Adopt(gpointer data) {
    return OperationPtr(static_cast<Operation*>(data));
}

// Items that the search could not unlock count as present: answering "nothing stored" for them
// would pass a locked keyring off as an empty one.
bool AnyLocked(GList* items) {
    for (GList* item = items; item != nullptr; item = item->next) {
        if (secret_item_get_locked(SECRET_ITEM(item->data))) {
            return true;
        }
    }
    return false;
}

void FreeItems(GList* items) {
    g_list_free_full(items, g_object_unref);
}

void OnStored(GObject*, GAsyncResult* result, gpointer data) {
    OperationPtr op = Adopt(data);
    g_autoptr(GError) error = nullptr;
    if (!secret_service_store_finish(op->service, result, &error)) {
        // The keyring can be locked again between the earlier check and the store, so this case
        // gets the locked code here too.
        if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
            op->FailLocked();
        } else {
            op->Fail(error);
        }
        return;
    }
    op->call->RespondSuccess();
}

void OnCleared(GObject*, GAsyncResult* result, gpointer data) {
    OperationPtr op = Adopt(data);
    g_autoptr(GError) error = nullptr;
    // Finishing false without an error means there was nothing to delete.
    secret_service_clear_finish(op->service, result, &error);
    if (error != nullptr) {
        op->Fail(error);
        return;
    }
    op->call->RespondSuccess();
}

// An empty result is a successful null. One locked match is enough to report a locked keyring,
// even if another match is readable; otherwise the first item supplies the value.
void AnswerRead(const Operation& op, GList* items) {
    if (items == nullptr) {
        op.call->RespondSuccess();
        return;
    }
    if (AnyLocked(items)) {
        op.FailLocked();
        return;
    }
    g_autoptr(SecretValue) secret = secret_item_get_secret(SECRET_ITEM(items->data));
    // The text is null when no secret was loaded or its content type is not text/plain. It belongs
    // to `secret`, so the reply is built from a copy while `secret` is still held.
    const gchar* text = secret != nullptr ? secret_value_get_text(secret) : nullptr;
    if (text == nullptr) {
        op.call->RespondError(kSecureStorageError, "The stored value is not text");
        return;
    }
    op.call->RespondSuccess(EncodableValue(std::string(text)));
}

void OnSearched(GObject*, GAsyncResult* result, gpointer data) {
    OperationPtr op = Adopt(data);
    g_autoptr(GError) error = nullptr;
    GList* items = secret_service_search_finish(op->service, result, &error);
    // The error decides here, because a null list is also the normal result of a search without
    // matches.
    if (error != nullptr) {
        op->Fail(error);
        return;
    }
    if (op->action == Action::kRead) {
        AnswerRead(*op, items);
        FreeItems(items);
        return;
    }
    bool locked = AnyLocked(items);
    FreeItems(items);
    if (locked) {
        op->FailLocked();
        return;
    }
    // The reference is taken first because op.release() sits in the same argument list and
    // arguments may be evaluated in any order; reading through `op` after the release would
    // dereference null. The other steps that hand on an Operation use the same pattern.
    Operation& pending = *op;
    secret_service_clear(pending.service, StorageSchema(), pending.attributes, nullptr, OnCleared,
                         op.release());
}

// The default keyring is where values are written; reads and deletes check it as well, so a
// keyring that cannot be opened is reported instead of looking empty.
void Proceed(OperationPtr op) {
    Operation& pending = *op;
    switch (pending.action) {
        case Action::kWrite: {
            // The label is only for display in keyring tools. An item is identified by its
            // attributes, so writing an existing key updates that item instead of adding a second
            // one.
            g_autofree gchar* label = g_strdup_printf("Vorn-VPN: %s", pending.key.c_str());
            g_autoptr(SecretValue) secret =
                secret_value_new(pending.value.c_str(), -1, "text/plain");
            secret_service_store(pending.service, StorageSchema(), pending.attributes,
                                 SECRET_COLLECTION_DEFAULT, label, secret, nullptr, OnStored,
                                 op.release());
            return;
        }
        case Action::kRead:
        case Action::kDelete: {
            // SECRET_SEARCH_ALL returns every match, so AnyLocked can see them all. Secrets are
            // loaded only for a read, as a delete needs just the lock state. Combining the flags
            // yields an integer, hence the cast.
            auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                        (pending.action == Action::kRead
                                                             ? SECRET_SEARCH_LOAD_SECRETS
                                                             : SECRET_SEARCH_NONE));
            secret_service_search(pending.service, StorageSchema(), pending.attributes, flags,
                                  nullptr, OnSearched, op.release());
            return;
        }
    }
}

void OnUnlocked(GObject*, GAsyncResult* result, gpointer data) {
    OperationPtr op = Adopt(data);
    g_autoptr(GError) error = nullptr;
    GList* unlocked = nullptr;
    secret_service_unlock_finish(op->service, result, &unlocked, &error);
    // The list alone decides: a dismissed prompt and a failed unlock both leave it empty, and both
    // are answered as locked.
    bool opened = unlocked != nullptr;
    g_list_free_full(unlocked, g_object_unref);
    if (!opened) {
        op->FailLocked();
        return;
    }
    Proceed(std::move(op));
}

void OnDefaultCollection(GObject*, GAsyncResult* result, gpointer data) {
    OperationPtr op = Adopt(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretCollection) collection = secret_collection_for_alias_finish(result, &error);
    if (error != nullptr) {
        op->Fail(error);
        return;
    }
    // A null collection without an error means that the default alias points to no keyring, which
    // differs from a failed D-Bus call.
    if (collection == nullptr) {
        op->call->RespondError(kSecureStorageError, "The Secret Service has no default keyring");
        return;
    }
    if (!secret_collection_get_locked(collection)) {
        Proceed(std::move(op));
        return;
    }
    // The list only borrows `collection`, which g_autoptr releases, so afterwards just the list
    // cells are freed.
    GList* objects = g_list_append(nullptr, collection);
    Operation& pending = *op;
    secret_service_unlock(pending.service, objects, nullptr, OnUnlocked, op.release());
    g_list_free(objects);
}

void OnService(GObject*, GAsyncResult* result, gpointer data) {
    OperationPtr op = Adopt(data);
    g_autoptr(GError) error = nullptr;
    op->service = secret_service_get_finish(result, &error);
    if (op->service == nullptr) {
        op->Fail(error);
        return;
    }
    Operation& pending = *op;
    secret_collection_for_alias(pending.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                nullptr, OnDefaultCollection, op.release());
}

void HandleCall(const std::shared_ptr<MethodCall>& call) {
    const std::string& method = call->method_name();
    Action action;
    if (method == kSecureStorageRead) {
        action = Action::kRead;
    } else if (method == kSecureStorageWrite) {
        action = Action::kWrite;
    } else if (method == kSecureStorageDelete) {
        action = Action::kDelete;
    } else {
        call->RespondNotImplemented();
        return;
    }
    std::optional<std::string> key = call->arguments().text_at("key");
    std::optional<std::string> value = call->arguments().text_at("value");
    // The value is looked up for each method but required only for a write: {"key": "a"} is enough
    // for "read" and is refused for "write".
    if (!key || (action == Action::kWrite && !value)) {
        call->RespondError(kInvalidArguments, action == Action::kWrite
                                                  ? "\"key\" and \"value\" must be texts"
                                                  : "\"key\" must be a text");
        return;
    }
    auto op = std::make_unique<Operation>();
    op->action = action;
    op->key = *key;
    op->value = value.value_or("");
    // Sharing the call keeps it alive after this function returns. If the last reference went away
    // unanswered, the app would get a not-implemented reply.
    op->call = call;
    op->attributes = secret_attributes_build(StorageSchema(), "key", op->key.c_str(), nullptr);
    // Asking for an open session now means that secrets can be transferred in the later steps.
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, OnService, op.release());
}

}  // namespace
}  // namespace embedder::plugins

void vorn_secure_storage_plugin_register_with_registrar(VornPluginRegistrar* registrar) {
    g_return_if_fail(VORN_IS_PLUGIN_REGISTRAR(registrar));
    // The handle can be a local because HandleCall is a plain function that keeps no pointer to
    // it.
    embedder::MethodChannel channel(*vorn_plugin_registrar_get_messenger(registrar),
                                    embedder::plugins::kSecureStorageChannel,
                                    std::make_shared<embedder::StandardMethodCodec>());
    channel.SetMethodCallHandler(embedder::plugins::HandleCall);
}
