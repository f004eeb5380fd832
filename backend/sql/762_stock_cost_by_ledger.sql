-- Stock moves only with its ledger row, so only the stock functions move it; a product starts
-- with none. Cost prices price every sale's cost, so they are the catalogue editors' or the stock
-- functions' (a receipt's latest cost).
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.products_stock_cost_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF coalesce(NEW.stock_qty, 0) <> 0 THEN
      RAISE EXCEPTION 'STOCK_BY_LEDGER: tồn kho chỉ thay đổi qua phiếu kho' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.stock_qty IS DISTINCT FROM OLD.stock_qty THEN
    RAISE EXCEPTION 'STOCK_BY_LEDGER: tồn kho chỉ thay đổi qua phiếu kho' USING ERRCODE = '42501';
  END IF;
  IF (NEW.cost_price, NEW.cost_price_latest) IS DISTINCT FROM (OLD.cost_price, OLD.cost_price_latest)
     AND NOT app.can_edit_catalog() THEN
    RAISE EXCEPTION 'column cost_price of products is kept by the catalogue editors' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.products_stock_cost_guard() TO authenticated;
CREATE TRIGGER products_stock_cost_guard BEFORE INSERT OR UPDATE ON public.products
  FOR EACH ROW EXECUTE FUNCTION app.products_stock_cost_guard();
