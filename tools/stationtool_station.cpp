// The selection of one test as a scan makes it, written into stationtool's copy of the
// database.
#include "tools/stationtool.h"

// Clears the selection table, then inserts one row per function of the test. A missing function, a
// missing function type or a failed insert adds one message and skips only that function, so an
// empty result means every row went in.
std::vector<std::string> SelectTest(ITestDatabase& db, const tTestRow& test)
{
    std::vector<std::string> problems;
    db.EmptySelectTable();
    const std::vector<int> functions = db.FunctionsOfTest(test.TestId);
    // With no functions the selection table is left empty and this is the only message returned.
    if (functions.empty())
        problems.push_back("I_Test_ID " + std::to_string(test.TestId) + " not found in tXTstFnc.");
    for (const int functionId : functions) {
        const std::optional<tFunctionRow> function = db.LookupFunction(functionId);
        if (!function) {
            problems.push_back("I_Function_ID " + std::to_string(functionId) + " not found in tFunc.db.");
            continue;
        }
        // The function type's order number becomes the order value stored in the selection row.
        const std::optional<int> order = db.FunctionTypeOrder(function->FunctionTypeId);
        if (!order) {
            problems.push_back("I_FunctionType_ID " + std::to_string(function->FunctionTypeId) +
                               " not found in tFncType.db.");
            continue;
        }
        try {
            db.InsertSelection(functionId, test.TestId, function->PartId, *order, test.ColumnId);
        } catch (const tDatabaseError& e) {
            problems.push_back(e.what());
        }
    }
    return problems;
}
