// A service's rows are its dispatch and are checked against the pages' grant.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "app/program_services.h"
#include "config/page_permissions.h"
#include "framework/app_events.h"
#include "framework/service.h"
#include "framework/services/key_value_store.h"
#include "framework/services/store_service.h"
#include "framework/services/unoffered_service.h"

namespace orvandel {
namespace {

using nlohmann::json;

// A Service with two rows: "echo", whose handler answers the call's own arguments, and
// "granted_only", whose handler is empty. `made` counts the runs of operations(), so a test can
// tell whether the rows are built once or on every call.
class TableService final : public Service {
public:
    std::string name() const override { return "sample"; }
    // Each run bumps `made`. ACallReachesItsRowOnce expects the count to stay at 1 after two
    // calls, so the rows must be read once and kept.
    std::vector<ServiceOperation> operations() override {
        ++made;
        return {{"echo", [](const ServiceCall& call, const Reply& reply) { reply(call.arguments); }},
                {"granted_only", {}}};
    }
    int made = 0;
};

// Sends one call with the arguments {"n": 1} and a null third member, and gathers every answer the
// reply gets. The vector is returned as soon as call comes back, so only answers given before then
// are counted. The tests expect exactly one, so a double answer shows up as a wrong size.
std::vector<Result<json>> answers_to(Service& service, const std::string& operation) {
    std::vector<Result<json>> answers;
    service.call(ServiceCall{operation, json{{"n", 1}}, nullptr},
                 [&](Result<json> answer) { answers.push_back(std::move(answer)); });
    return answers;
}

// Holds one ("sample", op) pair for each listed operation, plus a fixed ("other", "echo") pair.
// The extra pair names a service that TableService is not. The single-service check is expected to
// ignore it, while the test of the whole list erases it before its first check.
PagePermissions granting(std::vector<std::string> operations) {
    PagePermissions permissions;
    for (const std::string& op : operations) permissions.allowed.emplace("sample", op);
    permissions.allowed.emplace("other", "echo");
    return permissions;
}

TEST(ServiceTable, ACallReachesItsRowOnce) {
    TableService service;
    std::vector<Result<json>> answers = answers_to(service, "echo");
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok());
    EXPECT_EQ(answers[0].value(), (json{{"n", 1}}));
    // The answers of this second call are dropped; only the number of times operations() ran
    // matters here.
    answers_to(service, "echo");
    EXPECT_EQ(service.made, 1) << "the rows are made once";
}

TEST(ServiceTable, ARowWithoutHandlerAndAnUnknownOperationAnswerNotAvailable) {
    TableService service;
    // A row with an empty handler and a name with no row are expected to give the same text, so a
    // caller cannot tell them apart.
    for (const std::string op : {"granted_only", "unknown"}) {
        std::vector<Result<json>> answers = answers_to(service, op);
        ASSERT_EQ(answers.size(), 1u) << op;
        ASSERT_FALSE(answers[0].ok()) << op;
        EXPECT_EQ(answers[0].error(), "sample." + op + " is not available");
    }
}

// The check runs both ways: a granted name with no row fails, and so does a row that is not
// granted, each with its own message. The "other" entry in every grant here does not count against
// "sample".
TEST(ServiceTable, RowsAndGrantMustNameTheSameOperations) {
    TableService service;
    EXPECT_TRUE(check_against_grant(service, granting({"echo", "granted_only"})).ok());

    // "extra" is granted, but TableService has no such row.
    Result<void> missing_row = check_against_grant(service, granting({"echo", "granted_only", "extra"}));
    ASSERT_FALSE(missing_row.ok());
    EXPECT_EQ(missing_row.error(), "sample.extra is granted but has no row");

    // Only "echo" is granted, which leaves the "granted_only" row without a grant.
    Result<void> not_granted = check_against_grant(service, granting({"echo"}));
    ASSERT_FALSE(not_granted.ok());
    EXPECT_EQ(not_granted.error(), "sample.granted_only has a row but is not granted");
}

// A set, so the names come back sorted and without duplicates; the equality with the store's table
// relies on this.
std::set<std::string> granted_operations(const PagePermissions& permissions, const std::string& service) {
    std::set<std::string> operations;
    for (const auto& [granted_service, operation] : permissions.allowed)
        if (granted_service == service) operations.insert(operation);
    return operations;
}

// AppEvents goes in first, then whatever program_services returns, which is given a
// default-constructed SecondInstanceHandler.
std::vector<std::unique_ptr<Service>> the_programs_services() {
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<AppEvents>());  // the application adds it first
    for (auto& service : program_services(SecondInstanceHandler{})) services.push_back(std::move(service));
    return services;
}

// The program's own services against the program's grant: the start refuses a mismatch.
TEST(ServiceTable, EveryServiceOfTheProgramMatchesTheGrant) {
    const PagePermissions permissions = page_permissions();
    std::vector<std::unique_ptr<Service>> services = the_programs_services();
    // Each service is checked on its own first, so a failure names the service. Then the whole
    // list is checked, which can also catch a granted service that is missing or two services with
    // one name.
    for (auto& service : services) {
        Result<void> matches = check_against_grant(*service, permissions);
        EXPECT_TRUE(matches.ok()) << service->name() << ": " << (matches.ok() ? "" : matches.error());
    }
    Result<void> all = check_services_against_grant(services, permissions);
    EXPECT_TRUE(all.ok()) << (all.ok() ? "" : all.error());
}

// A granted service the program does not offer has rows of its own, each "not available".
TEST(ServiceTable, EveryGrantedOperationOfAServiceNotOfferedAnswersNotAvailable) {
    const PagePermissions permissions = page_permissions();
    int unoffered = 0;
    for (auto& service : the_programs_services()) {
        // Only UnofferedService instances are tried. Every operation granted to them must answer
        // "<service>.<op> is not available".
        if (!dynamic_cast<UnofferedService*>(service.get())) continue;
        ++unoffered;
        for (const std::string& operation : granted_operations(permissions, service->name())) {
            std::vector<Result<json>> answers = answers_to(*service, operation);
            ASSERT_EQ(answers.size(), 1u) << operation;
            ASSERT_FALSE(answers[0].ok()) << operation;
            EXPECT_EQ(answers[0].error(), service->name() + "." + operation + " is not available");
        }
    }
    // Keeps the test from passing with an empty loop when the program has no unoffered service.
    EXPECT_GT(unoffered, 0);
}

TEST(ServiceTable, TheStartRefusesAGrantedServiceWithoutOneAndTwoOfOneName) {
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<TableService>());
    PagePermissions permissions = granting({"echo", "granted_only"});
    // With the "other" pair removed, the grant names just TableService's two rows, so the whole
    // list matches.
    permissions.allowed.erase({"other", "echo"});
    EXPECT_TRUE(check_services_against_grant(services, permissions).ok());

    // Putting the pair back, with no service called "other" in the list, must give the "no
    // service" error.
    permissions.allowed.emplace("other", "echo");
    Result<void> no_service = check_services_against_grant(services, permissions);
    ASSERT_FALSE(no_service.ok());
    EXPECT_EQ(no_service.error(), "other.echo is granted but has no service");

    permissions.allowed.erase({"other", "echo"});
    // A second service named "sample" must give the duplicate-name error. The "other" pair is
    // erased first, so the duplicate is the only mismatch in the list.
    services.push_back(std::make_unique<UnofferedService>("sample", std::vector<std::string>{"echo"}));
    Result<void> twice = check_services_against_grant(services, permissions);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "two services are named sample");

    services.pop_back();
    // The grant has no entry for "other" since the erase above, so both of this service's rows are
    // ungranted; the expected message names "echo".
    services.push_back(std::make_unique<UnofferedService>("other", std::vector<std::string>{"echo", "more"}));
    Result<void> extra_row = check_services_against_grant(services, permissions);
    ASSERT_FALSE(extra_row.ok());
    EXPECT_EQ(extra_row.error(), "other.echo has a row but is not granted");
}

// The store's table is its dispatch and the service's rows: the grant names exactly its
// operations, and every granted one reaches the store (here, before start, "not ready")
// rather than answering "not available".
TEST(ServiceTable, EveryGrantedStoreOperationReachesTheStoreTable) {
    std::set<std::string> table;
    // The store's table must hold unique names, each with a run function. Its set of names must
    // then equal what the grant gives to "store".
    for (const KeyValueStores::Operation& operation : KeyValueStores::operations()) {
        EXPECT_TRUE(table.insert(std::string(operation.name)).second) << operation.name << " stands twice";
        EXPECT_NE(operation.run, nullptr) << operation.name;
    }
    EXPECT_EQ(table, granted_operations(page_permissions(), "store"));

    // A StoreService that was never started: every granted name is expected to reach the store and
    // answer "not ready". None may fall back to "not available".
    StoreService service;
    for (const std::string& operation : table) {
        std::vector<Result<json>> answers = answers_to(service, operation);
        ASSERT_EQ(answers.size(), 1u) << operation;
        ASSERT_FALSE(answers[0].ok()) << operation;
        EXPECT_EQ(answers[0].error(), "store is not ready") << operation;
    }
}

// By name and through its row, an operation is the same: the row's own name leads to it.
TEST(ServiceTable, AStoreRowIsFoundByItsNameAndOnlyThere) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Each run gets a fresh temporary folder, with the stores under "store".
    KeyValueStores stores(std::filesystem::path(temp.path().toStdString()) / "store");
    // The same arguments serve both set and get: file "s.json", key "k", value 7.
    const json file = {{"path", "s.json"}, {"key", "k"}, {"value", 7}};
    // Calls set and get by passing the row itself. The order of operations() decides whether get
    // runs before set, so only ok() is checked here.
    for (const KeyValueStores::Operation& operation : KeyValueStores::operations()) {
        if (operation.name != "set" && operation.name != "get") continue;
        Result<json> by_row = stores.call(operation, file);
        ASSERT_TRUE(by_row.ok()) << operation.name;
    }
    // Looking up by name must find the value stored through the row, answering {"present": true,
    // "value": 7}.
    Result<json> read = stores.call("get", file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), (json{{"present", true}, {"value", 7}}));
    // A name with no row fails as "unknown operation store.<name>", not with the "not available"
    // text.
    Result<json> unknown = stores.call("not_a_row", file);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown operation store.not_a_row");
}

// The event rows check their arguments before anything is delivered or listened to.
TEST(ServiceTable, EventRowsRefuseCallsWithoutWhatTheyNeed) {
    struct Case {
        std::string operation;
        json arguments;
        std::string error;
    };
    // Each case lacks one thing. The event name is missing or not a string (7), or the arguments
    // are an array or null. The label is missing, or the id is the string "1" or the fraction 1.5,
    // and both of those count as missing.
    const std::vector<Case> cases = {
        {"emit", json{{"payload", 1}}, "event.emit: missing event name"},
        {"emit_to", json{{"event", 7}, {"label", "main"}}, "event.emit_to: missing event name"},
        {"listen", json::array(), "event.listen: missing event name"},
        {"unlisten", nullptr, "event.unlisten: missing event name"},
        {"emit_to", json{{"event", "e"}}, "event.emit_to: missing label"},
        {"listen", json{{"event", "e"}, {"id", "1"}}, "event.listen: missing listener id"},
        {"unlisten", json{{"event", "e"}, {"id", 1.5}}, "event.unlisten: missing listener id"},
    };
    AppEvents events;
    for (const Case& c : cases) {
        std::vector<Result<json>> answers;
        events.call(ServiceCall{c.operation, c.arguments, nullptr},
                    [&](Result<json> answer) { answers.push_back(std::move(answer)); });
        ASSERT_EQ(answers.size(), 1u) << c.error;
        ASSERT_FALSE(answers[0].ok()) << c.error;
        EXPECT_EQ(answers[0].error(), c.error);
    }
    // With nobody listening, emitting answers null.
    std::vector<Result<json>> answers;
    // No "payload" is given here, so an emit with only an event name is accepted.
    events.call(ServiceCall{"emit", json{{"event", "e"}}, nullptr},
                [&](Result<json> answer) { answers.push_back(std::move(answer)); });
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok());
    EXPECT_EQ(answers[0].value(), json(nullptr));
}

}  // namespace
}  // namespace orvandel
