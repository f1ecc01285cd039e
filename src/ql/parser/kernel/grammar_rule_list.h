#pragma once
// The grammar rule names, in number order (Query is 0, Statement 90). A
// context error carries one to say which rule was being parsed.

// clang-format off
#define ZARN_QL_GRAMMAR_RULES(X) \
  X(Query) X(RegularQuery) X(SingleQuery) X(MultiPartQuery) X(Union) X(StandaloneCall) \
  X(Pattern) X(PatternPart) X(PatternElement) X(Create) X(Merge) X(Delete) \
  X(Set) X(Remove) X(RemoveItem) X(Match) X(Unwind) X(InQueryCall) \
  X(Return) X(SinglePartQuery) X(ExistentialSubquery) X(With) X(Where) X(UpdatingClause) \
  X(PropertyExpression) X(ReadingClause) X(ExplicitProcedureInvocation) X(ImplicitProcedureInvocation) X(YieldItems) X(YieldItem) \
  X(ProjectionBody) X(Limit) X(Skip) X(SortItem) X(Order) X(ProjectionItems) \
  X(ProjectionItem) X(AcyclicLiteral) X(ListLiteral) X(MapLiteral) X(CaseAlternative) X(CaseExpression) \
  X(FunctionInvocation) X(Quantifier) X(IdInColl) X(FilterExpression) X(ListComprehension) X(PatternComprehension) \
  X(RelationshipsPattern) X(PatternElementChain) X(RelationshipPattern) X(RelationshipDetail) X(RelationshipTypes) X(RangeLiteral) \
  X(NodePattern) X(Properties) X(CountStar) X(Atom) X(FunctionName) X(Variable) \
  X(PropertyLookup) X(NodeLabel) X(NodeLabels) X(SymbolicNameOrStringParameter) X(CommandNodePattern) X(CommandRelPattern) \
  X(CommandNodeOrRelationshipPattern) X(PropertyList) X(TypeAtomAny) X(TypeAtom) X(TypePart) X(Type) \
  X(TypeListSuffix) X(TypeNullability) X(CreateConstraintBody) X(CreateConstraintBodyC25Style) X(CreateConstraintBodyZarnStyle) X(DropConstraint) \
  X(DropIndex) X(CreateConstraint) X(CreateIndex) X(CreateVectorIndexOptions) X(CreateIndexOrConstraintPreamble) X(DropCommand) \
  X(CreateCommand) X(ShowCommand) X(Command) X(Pragma) X(PragmaArg) X(Explain) \
  X(Statement) \

// clang-format on
