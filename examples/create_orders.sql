-- The table the example loads. The build copies an empty one from template/ into db/; to make
-- it yourself instead:
--   ./dalvera dest_sql=examples/create_orders.sql dbf_database=examples/db dbf_format=dfFoxPro2
CREATE TABLE IF NOT EXISTS ORDERS (
  ORDER_NO NUMERIC(8, 0),
  CUSTOMER CHAR(40),
  CITY CHAR(20),
  AMOUNT NUMERIC(10, 2),
  ORDERED DATE,
  PAID LOGICAL,
  NOTE CHAR(60)
);
